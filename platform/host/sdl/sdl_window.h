// A top-level SDL window as the host's Window. Its outer rectangle is fitted round the window
// manager's frame, and it is made again as an OpenGL window when a context is asked of it.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <string>

#include "host/host.h"
#include "host/sdl/x11_frame.h"

namespace host {

class GlChildWindow;

class SdlWindow final : public Window {
public:
    SdlWindow(SDL_Window* window, SDL_Rect outer);
    ~SdlWindow() override;

    // The host's window for an SDL window ID; null for a window the host did not make.
    static SdlWindow* FromId(Uint32 windowId);

    void Show() override;
    void Hide() override;
    Size ClientSize() const override;
    Point ClientOrigin() const override;
    void SetClientSize(Size size) override;
    void SettleClientArea() override;

    // The frame is part of the requested outer rectangle, as on the original platform. If the
    // window manager told its extents before the window was mapped, the client area is fitted
    // at once. If it tells them only after mapping the window, the window is mapped as soon
    // as its client area must be settled, and fitted once the manager has framed it. If the
    // frame turns out different, it is fitted again when SDL reports it. hostDisplay is a
    // connection to the window's X server other than SDL's.
    void ExpectFrame(const FramePrediction& prediction, Display* hostDisplay);
    void FitReportedFrame();

    SDL_Window* sdl() const { return window_; }

    // SDL gives OpenGL only to a window created for it, and creating every window that way
    // would load the GL driver for nothing. So a window becomes an OpenGL window by being
    // made again, in the same place with the same size and visibility, before the old one goes.
    bool MakeOpenGlWindow(std::string* error);

    // The window system's handles of the window; false where SDL does not tell them.
    bool Handles(SDL_SysWMinfo* info) const;
    // Where its pixels go on X11; false on another window system.
    bool X11Handles(Display** display, ::Window* window) const;

    // SDL replaces the window surface after a size change, and the new memory may land at the
    // same address. So the count of changes tells a new surface from the old one.
    void NoteSizeChange(Size size);
    void SetGlChild(GlChildWindow* child) { glChild_ = child; }
    uint64_t sizeChanges() const { return sizeChanges_; }
    // The X server keeps no copy of what a window showed where it was covered.
    void NoteExposure() { ++exposures_; }
    uint64_t Exposures() const override { return exposures_; }

private:
    void ShowSdlWindow();
    void FitOuterFrame(const FrameExtents& frame);
    // The extents SDL reports once the manager has framed the window; false before.
    bool ReportedFrame(FrameExtents* frame) const;

    SDL_Window* window_;
    SDL_Rect outer_;
    FrameExtents fitted_;
    bool frameFitted_ = false;  // the manager's frame is known and fitted
    // The manager tells the frame only once it has mapped the window.
    bool frameToldOnMapping_ = false;
    Display* hostDisplay_ = nullptr;
    uint64_t sizeChanges_ = 0;
    GlChildWindow* glChild_ = nullptr;  // the GL surface's child window, while there is one
    uint64_t exposures_ = 0;
};

}  // namespace host
