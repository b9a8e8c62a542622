// The desktop's Host on SDL2: its start-up, and what it hands out. Each of those comes from a
// file of its own (sdl_window, sdl_gl_surface, sdl_pixel_surface, glx_probe, sdl_events,
// sdl_cursor).
#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <pthread.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "host/display_host.h"
#include "host/sdl/descriptor_room.h"
#include "host/sdl/glx_probe.h"
#include "host/sdl/opengl_room.h"
#include "host/sdl/sdl_cursor.h"
#include "host/sdl/sdl_events.h"
#include "host/sdl/sdl_gl_surface.h"
#include "host/sdl/sdl_pixel_surface.h"
#include "host/sdl/sdl_window.h"
#include "host/sdl/wayland_failures.h"
#include "host/sdl/window_identity.h"
#include "host/sdl/x11_failures.h"
#include "host/sdl/x11_frame.h"

namespace host {
namespace {

// XWayland sees the pointer only while it is over one of its own windows and keeps the last
// place it saw there. Its outputs are the ones named XWAYLAND0, XWAYLAND1, ...
bool IsXWayland(Display* display) {
    XRRScreenResources* resources =
        XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!resources) return false;
    bool found = false;
    for (int i = 0; i < resources->noutput && !found; ++i) {
        XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (!output) continue;
        found = std::strncmp(output->name, "XWAYLAND", 8) == 0;
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return found;
}

// Picks the visual for windows on an X11 screen whose default visual is a palette (depth 8):
// the deepest true-colour one, as a visual ID for SDL. *visualId stays empty when the default
// is true colour. False when the screen has no true-colour visual at all.
bool ChooseWindowVisual(Display* display, std::string* visualId) {
    const Visual* own = DefaultVisual(display, DefaultScreen(display));
    if (own->c_class == TrueColor || own->c_class == DirectColor) return true;
    XVisualInfo wanted{};
    wanted.screen = DefaultScreen(display);
    wanted.c_class = TrueColor;
    int count = 0;
    XVisualInfo* found =
        XGetVisualInfo(display, VisualScreenMask | VisualClassMask, &wanted, &count);
    const XVisualInfo* deepest = nullptr;
    for (int i = 0; i < count; ++i) {
        if (!deepest || found[i].depth > deepest->depth) deepest = &found[i];
    }
    if (deepest) *visualId = std::to_string(deepest->visualid);
    if (found) XFree(found);
    return deepest != nullptr;
}

// SDL tries X11 first unless SDL_VIDEODRIVER names another driver first, and takes X11 if the
// display opens. So our own connection, opened now, tells before SDL starts what SDL will
// take; the host then keeps using it. Null where SDL will not take X11.
Display* OpenTheDisplaySdlTakes() {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool x11First =
        !asked || !*asked ||
        (strncasecmp(asked, "x11", 3) == 0 && (asked[3] == '\0' || asked[3] == ','));
    return x11First ? XOpenDisplay(nullptr) : nullptr;
}

// When LIBGL_ALWAYS_INDIRECT is true, Mesa's GLX draws through the X server. X servers refuse
// OpenGL 3.3 drawn that way with an X error, which would end the process.
bool AsksForIndirectGlx() {
    const char* value = std::getenv("LIBGL_ALWAYS_INDIRECT");
    if (!value) return false;
    for (const char* yes : {"1", "true", "yes", "y"}) {
        if (strcasecmp(value, yes) == 0) return true;
    }
    return false;
}

// libwayland looks for a compositor named by a relative WAYLAND_DISPLAY (or by none) in
// XDG_RUNTIME_DIR. When that is not an absolute path, libwayland complains on standard error
// and no compositor can be reached.
bool WaylandReachable() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return std::getenv("WAYLAND_SOCKET") || (display && display[0] == '/') ||
           (runtime && runtime[0] == '/');
}

class SdlHost final : public Host {
public:
    // xDisplay: a connection of the host's own to SDL's X server, or null where SDL took
    // another window system.
    explicit SdlHost(Display* xDisplay)
        : xDisplay_(xDisplay),
          // SDL's global mouse state goes stale after absolute pointer warps. The X server,
          // asked on our own connection, knows where the pointer is.
          cursor_(xDisplay, xDisplay && !IsXWayland(xDisplay)) {
        // SDL 2.26 marks its windows transient for the root window when no client has interned
        // the atom of Motif's decoration hints. That happens with no window manager, or with
        // one that never asks for them, such as twm and herbstluftwm. Those managers then
        // leave the title bar off, or float the window instead of tiling it. Once the atom is
        // interned, SDL sets the hints instead.
        if (xDisplay_) XInternAtom(xDisplay_, "_MOTIF_WM_HINTS", False);
    }

    // False, with the reason, when no window of this display can show our pixels.
    bool ChooseVisual(std::string* error) {
        if (!xDisplay_ || ChooseWindowVisual(xDisplay_, &trueColourVisual_)) return true;
        *error = "the X server offers no true-colour visual";
        return false;
    }

    ~SdlHost() override {
        if (xDisplay_) XCloseDisplay(xDisplay_);
        SDL_Quit();
    }

    std::shared_ptr<Window> CreateWindow(const char* title, int x, int y, int width, int height,
                                         bool resizable) override {
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (resizable) flags |= SDL_WINDOW_RESIZABLE;
        if (!trueColourVisual_.empty())
            SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, trueColourVisual_.c_str());
        // While SDL makes a window, libdecor waits for the compositor for as long as it takes,
        // so the compositor is watched meanwhile.
        SDL_Window* window = nullptr;
        WhileCompositorWatched(
            [&] { window = SDL_CreateWindow(title, x, y, width, height, flags); });
        if (!trueColourVisual_.empty()) SDL_ResetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID);
        if (!window) return nullptr;
        auto created = std::make_shared<SdlWindow>(window, SDL_Rect{x, y, width, height});
        if (xDisplay_) {
            created->ExpectFrame(PredictedFrame(*created), xDisplay_);
            windows_.push_back(created);
        }
        SDL_SysWMinfo info;
        if (created->Handles(&info)) events_.Watch(info);
        return created;
    }

    std::unique_ptr<Surface> CreateSurface(SurfaceKind kind, std::shared_ptr<Window> window,
                                           std::string* error) override {
        switch (kind) {
            case SurfaceKind::OpenGl:
                if (!OpenGlRefusal().empty()) {
                    *error = OpenGlRefusal();
                    return nullptr;
                }
                return CreateSdlGlSurface(std::move(window), error);
            case SurfaceKind::Pixels: return CreateSdlPixelSurface(std::move(window), error);
        }
        return nullptr;
    }

    GlProbe ProbeGlRenderer(std::string* renderer, std::string* error) override {
        if (!OpenGlRefusal().empty()) {
            *error = OpenGlRefusal();
            return GlProbe::NoOpenGl;
        }
        if (!xDisplay_) return GlProbe::CannotTell;
        return ProbeGlxRenderer(DisplayString(xDisplay_), renderer, error);
    }

    bool PollEvent(Event* event) override { return events_.Poll(event); }

    Point CursorPosition() override { return cursor_.Position(); }

    Size DesktopSize() override {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return {};
        return {mode.w, mode.h};
    }

    uint64_t Milliseconds() override { return SDL_GetTicks64(); }

private:
    FramePrediction PredictedFrame(const SdlWindow& window) {
        Display* display;
        ::Window xWindow;
        if (!window.X11Handles(&display, &xWindow)) return {};
        return PredictFrame(xDisplay_, xWindow, kFrameWaitMs);
    }

    // Why OpenGL is not started here; empty when it may be. Worked out at the first call,
    // which comes before any GL library is loaded and after the start-up's threads have ended.
    const std::string& OpenGlRefusal() {
        if (!openGlRefusal_) {
            openGlRefusal_ =
                xDisplay_ && AsksForIndirectGlx()
                    ? "LIBGL_ALWAYS_INDIRECT asks for indirect rendering, which gives no OpenGL 3.3"
                    : OpenGlShortfall();
        }
        return *openGlRefusal_;
    }

    // Fits each window's outer frame to the borders the events just reported.
    void FitOuterFrames() {
        windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                      [](const std::weak_ptr<SdlWindow>& w) { return w.expired(); }),
                       windows_.end());
        for (auto& weak : windows_) {
            if (auto window = weak.lock()) window->FitReportedFrame();
        }
    }

    std::optional<std::string> openGlRefusal_;
    Display* xDisplay_;
    SdlCursor cursor_;
    // The windows whose frames are fitted: X11's, since SDL reports no borders elsewhere.
    std::vector<std::weak_ptr<SdlWindow>> windows_;
    // The visual for windows, when the screen's own is not true colour (a depth-8 screen's is
    // a palette); empty for the screen's own.
    std::string trueColourVisual_;
    SdlEvents events_{cursor_, [this] { FitOuterFrames(); }};
};

// What SDL is told before it starts, and the host's own X connection when SDL will take X11.
// Prepared before any other thread runs: it sets environment variables, and a thread reading
// the environment at the same time (fontconfig's) could crash.
struct SdlStart {
    bool onlyX11 = false;
    Display* xDisplay = nullptr;
};

SdlStart PrepareSdl() {
    // Closing the window is the program's business, not a reason for SDL to quit; SIGINT and
    // SIGTERM still arrive as SDL_QUIT.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The original leaves the screen saver alone; asking to hold it off costs a D-Bus call.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    EndProcessOnXFailures();
    SetWindowClass();
    SdlStart start;
    start.onlyX11 = !std::getenv("SDL_VIDEODRIVER") && !WaylandReachable();
    if (start.onlyX11) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    start.xDisplay = OpenTheDisplaySdlTakes();
    if (start.xDisplay) {
        // Keys are read as virtual-key codes, never as composed text, so Xlib need not parse
        // the locale's table of compose sequences (half a megabyte) when SDL opens its input
        // method. X11 only: xkbcommon, which reads keys on Wayland, reports the empty file as
        // an error.
        setenv("XCOMPOSEFILE", "/dev/null", 1);
        // SDL 2.26's XRandR path opens every window on the first screen, whatever DISPLAY says.
        if (DefaultScreen(start.xDisplay) != 0) SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
    }
    return start;
}

std::unique_ptr<Host> StartSdl(SdlStart start, std::string* error) {
    const char* const kNoWindowSystem =
        "no window system answers (is DISPLAY or WAYLAND_DISPLAY set?)";
    Display* xDisplay = start.xDisplay;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *error = start.onlyX11 ? kNoWindowSystem : SDL_GetError();
        if (xDisplay) XCloseDisplay(xDisplay);
        return nullptr;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (xDisplay && std::strcmp(driver, "x11") != 0) {
        XCloseDisplay(xDisplay);
        xDisplay = nullptr;
    }
    // With no window system SDL falls back to drivers that show nothing; a window nobody can
    // see is no window.
    if (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        *error = kNoWindowSystem;
        SDL_Quit();
        return nullptr;
    }
    auto host = std::make_unique<SdlHost>(xDisplay);
    if (!host->ChooseVisual(error)) return nullptr;
    // Without this SDL shows a window surface on X11 through an OpenGL texture, several times
    // slower here than the X server's shared memory. Wayland has no other way to show one.
    if (xDisplay) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return host;
}

// Runs a task on its own thread while the display opens. The thread gets glibc's usual stack
// size: otherwise every new thread gets the stack limit (ulimit -s), and 64 KB overflows in
// fontconfig's parser. Where no thread can be made (ulimit -u, a control group's pids.max),
// the task runs in Finish instead.
class Meanwhile {
public:
    explicit Meanwhile(void (*task)()) : task_(task) {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return;
        pthread_attr_setstacksize(&attributes, kStack);
        running_ = pthread_create(&thread_, &attributes, Run, this) == 0;
        pthread_attr_destroy(&attributes);
    }
    ~Meanwhile() {
        if (running_) pthread_join(thread_, nullptr);  // however the opening ended
    }
    Meanwhile(const Meanwhile&) = delete;
    Meanwhile& operator=(const Meanwhile&) = delete;

    void Finish() {
        if (running_) {
            pthread_join(thread_, nullptr);
            running_ = false;
        } else {
            task_();
        }
    }

private:
    static const size_t kStack = size_t{8} << 20;

    static void* Run(void* meanwhile) {
        static_cast<Meanwhile*>(meanwhile)->task_();
        return nullptr;
    }

    void (*task_)();
    pthread_t thread_{};
    bool running_ = false;
};

}  // namespace

std::unique_ptr<Host> CreateSdlHost(std::string* error) { return StartSdl(PrepareSdl(), error); }

// whileOpening runs while SDL waits for the X server: fontconfig reads its configuration then.
std::unique_ptr<Host> CreateDisplayHost(void (*whileOpening)(), std::string* error) {
    *error = DescriptorShortfall();
    if (!error->empty()) return nullptr;
    ShareOneMallocArenaUnderALimit();
    const SdlStart start = PrepareSdl();
    Meanwhile meanwhile(whileOpening);
    std::unique_ptr<Host> host = StartSdl(start, error);
    meanwhile.Finish();
    if (!host) *error = "no display can be opened: " + *error;
    return host;
}

}  // namespace host
