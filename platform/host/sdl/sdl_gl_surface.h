// An SDL window's OpenGL surface: a 3.3 core context with a 16-bit depth buffer that does not
// wait for vertical sync, drawn on X11 into a child window that only this program resizes.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "host/host.h"

namespace host {

// On X11, the window GL draws into: a child filling the client area. Only this program
// resizes it, when the client area's new size is reported. The GL driver sizes its buffers
// from the window's size on the server. With the top-level window, another client could
// resize it between the device's look at the size and the driver's, and a size larger than
// the driver can draw would crash the driver.
class GlChildWindow {
public:
    GlChildWindow(Display* display, ::Window parent);
    ~GlChildWindow();
    GlChildWindow(const GlChildWindow&) = delete;
    GlChildWindow& operator=(const GlChildWindow&) = delete;

    void Resize(Size size);

    Display* display() const { return display_; }
    ::Window window() const { return window_; }
    Size size() const { return size_; }

private:
    Display* display_;
    ::Window window_;
    Size size_;
};

// Makes the host's SDL window an OpenGL window, and a context for it. Null, with the reason,
// when either cannot be made.
std::unique_ptr<GlSurface> CreateSdlGlSurface(std::shared_ptr<Window> window, std::string* error);

}  // namespace host
