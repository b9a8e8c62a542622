// SDL2 back end of the host.
#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/sdl/x11_frame.h"
#include "win32/win32.h"

namespace host {
namespace {

int VirtualKeyOf(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
    switch (key) {
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_RETURN: return VK_RETURN;
        case SDLK_BACKSPACE: return VK_BACK;
        case SDLK_TAB: return VK_TAB;
        case SDLK_SPACE: return VK_SPACE;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_UP: return VK_UP;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return VK_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT: return VK_MENU;
        default: return 0;
    }
}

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

class SdlWindow final : public Window {
public:
    SdlWindow(SDL_Window* window, SDL_Rect outer) : window_(window), outer_(outer) {
        SDL_SetWindowData(window_, "host", this);
    }
    ~SdlWindow() override { SDL_DestroyWindow(window_); }

    void Show() override { SDL_ShowWindow(window_); }
    void Hide() override { SDL_HideWindow(window_); }

    Size ClientSize() const override {
        Size size;
        SDL_GetWindowSize(window_, &size.width, &size.height);
        return size;
    }

    Point ClientOrigin() const override {
        Point origin;
        SDL_GetWindowPosition(window_, &origin.x, &origin.y);
        return origin;
    }

    // The frame is part of the requested outer rectangle, as on the original platform. Where
    // the window manager told its extents before the window was mapped the client area is
    // fitted at once; otherwise (or if the frame turns out otherwise) once the manager has
    // framed the window and SDL reports its borders.
    void FitOuterFrame(const FrameExtents& frame) {
        if (frame.left == fitted_.left && frame.right == fitted_.right &&
            frame.top == fitted_.top && frame.bottom == fitted_.bottom)
            return;
        bool mapped = frameFitted_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN);
        fitted_ = frame;
        SDL_SetWindowSize(window_, std::max(1, outer_.w - frame.left - frame.right),
                          std::max(1, outer_.h - frame.top - frame.bottom));
        // Before mapping, the manager puts the frame itself at the requested place.
        if (mapped) SDL_SetWindowPosition(window_, outer_.x + frame.left, outer_.y + frame.top);
    }

    void FitReportedFrame() {
        if (frameFitted_) return;
        FrameExtents frame;
        if (SDL_GetWindowBordersSize(window_, &frame.top, &frame.left, &frame.bottom,
                                     &frame.right) != 0)
            return;
        if (frame.top + frame.left + frame.bottom + frame.right == 0) return;
        FitOuterFrame(frame);
        frameFitted_ = true;
    }

    SDL_Window* sdl() const { return window_; }

    // SDL replaces the window surface after a size change; its memory may then land at the
    // same address, so the count of changes tells a new surface from the old one.
    void NoteSizeChange() { ++sizeChanges_; }
    uint64_t sizeChanges() const { return sizeChanges_; }

private:
    SDL_Window* window_;
    SDL_Rect outer_;
    FrameExtents fitted_;
    bool frameFitted_ = false;  // the manager's frame is known and fitted
    uint64_t sizeChanges_ = 0;
};

class SdlGlSurface final : public GlSurface {
public:
    SdlGlSurface(std::shared_ptr<Window> window, SDL_GLContext context)
        : window_(std::move(window)), context_(context) {}
    ~SdlGlSurface() override { SDL_GL_DeleteContext(context_); }

    bool MakeCurrent() override { return SDL_GL_MakeCurrent(sdl(), context_) == 0; }
    bool HasWindowFramebuffer() const override { return true; }

    int WindowDepthBits() const override {
        int bits = 0;
        SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &bits);
        return bits;
    }

    Size DrawableSize() const override {
        Size size;
        SDL_GL_GetDrawableSize(sdl(), &size.width, &size.height);
        return size;
    }

    void SwapBuffers() override { SDL_GL_SwapWindow(sdl()); }

private:
    SDL_Window* sdl() const { return static_cast<SdlWindow*>(window_.get())->sdl(); }

    std::shared_ptr<Window> window_;
    SDL_GLContext context_;
};

// The window surface, which SDL shows through shared memory with the X server on X11 and
// through a texture on Wayland (see CreateSdlHost). A surface of another pixel format gets a
// copy in ours, converted at Present.
class SdlPixelSurface final : public PixelSurface {
public:
    explicit SdlPixelSurface(std::shared_ptr<Window> window) : window_(std::move(window)) {}
    ~SdlPixelSurface() override { SDL_FreeSurface(converted_); }

    PixelView Lock() override {
        SdlWindow* window = static_cast<SdlWindow*>(window_.get());
        SDL_Surface* surface = SDL_GetWindowSurface(window->sdl());
        if (!surface) {
            surface_ = nullptr;
            return {};
        }
        bool fresh = surface != surface_ || window->sizeChanges() != sizeChanges_;
        surface_ = surface;
        sizeChanges_ = window->sizeChanges();
        SDL_Surface* target = surface;
        if (!IsOurFormat(surface->format->format)) {
            if (fresh) ReplaceConvertedSurface(surface->w, surface->h);
            target = converted_;
        }
        if (!target) return {};
        return PixelView{static_cast<uint32_t*>(target->pixels), target->pitch / 4,
                         Size{target->w, target->h}, fresh};
    }

    void Present() override {
        if (!surface_) return;
        if (converted_) SDL_BlitSurface(converted_, nullptr, surface_, nullptr);
        SDL_UpdateWindowSurface(static_cast<SdlWindow*>(window_.get())->sdl());
    }

    bool CanBeReadBack() const override { return false; }

private:
    static bool IsOurFormat(Uint32 format) {
        return format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
    }

    void ReplaceConvertedSurface(int width, int height) {
        SDL_FreeSurface(converted_);
        converted_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
    }

    std::shared_ptr<Window> window_;
    SDL_Surface* surface_ = nullptr;  // owned by SDL
    uint64_t sizeChanges_ = 0;
    SDL_Surface* converted_ = nullptr;
};

class SdlHost final : public Host {
public:
    SdlHost() {
        if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return;
        xDisplay_ = XOpenDisplay(nullptr);
        // SDL's global mouse state goes stale after absolute pointer warps; an X server of its
        // own knows where the pointer is.
        pointerKnownEverywhere_ = xDisplay_ && !IsXWayland(xDisplay_);
    }

    ~SdlHost() override {
        if (xDisplay_) XCloseDisplay(xDisplay_);
        SDL_Quit();
    }

    std::shared_ptr<Window> CreateWindow(const char* title, int x, int y, int width, int height,
                                         bool resizable) override {
        Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL;
        if (resizable) flags |= SDL_WINDOW_RESIZABLE;
        SDL_Window* window = SDL_CreateWindow(title, x, y, width, height, flags);
        if (!window) return nullptr;
        auto created = std::make_shared<SdlWindow>(window, SDL_Rect{x, y, width, height});
        if (xDisplay_) created->FitOuterFrame(PredictedFrame(window));
        windows_.push_back(created);
        return created;
    }

    std::unique_ptr<GlSurface> CreateGlSurface(std::shared_ptr<Window> window,
                                               std::string* error) override {
        SDL_Window* sdlWindow = static_cast<SdlWindow*>(window.get())->sdl();
        SDL_GLContext context = SDL_GL_CreateContext(sdlWindow);
        if (!context) {
            *error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
            return nullptr;
        }
        SDL_GL_SetSwapInterval(0);  // refused where there is no vertical sync (Xvfb): harmless
        return std::make_unique<SdlGlSurface>(std::move(window), context);
    }

    std::unique_ptr<PixelSurface> CreatePixelSurface(std::shared_ptr<Window> window,
                                                     std::string* error) override {
        if (!SDL_GetWindowSurface(static_cast<SdlWindow*>(window.get())->sdl())) {
            *error = std::string("no window surface: ") + SDL_GetError();
            return nullptr;
        }
        return std::make_unique<SdlPixelSurface>(std::move(window));
    }

    bool PollEvent(Event* event) override {
        FitOuterFrames();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (Translate(e, event)) return true;
        }
        return false;
    }

    Point CursorPosition() override {
        // Over one of our windows SDL's record of the pointer is current, kept by the window's
        // motion events, and reading it costs no round trip to the X server, which every
        // frame would otherwise wait for.
        if (SDL_Window* focus = SDL_GetMouseFocus()) {
            Point origin, inside;
            SDL_GetWindowPosition(focus, &origin.x, &origin.y);
            SDL_GetMouseState(&inside.x, &inside.y);
            return {origin.x + inside.x, origin.y + inside.y};
        }
        // Where the window system does not tell (Wayland, XWayland), the pointer that has left
        // our windows is reported far from all of them rather than where it left one.
        if (!pointerKnownEverywhere_) return kOffEveryScreen;
        Point p;
        ::Window root, child;
        int winX, winY;
        unsigned int mask;
        XQueryPointer(xDisplay_, DefaultRootWindow(xDisplay_), &root, &child, &p.x, &p.y, &winX,
                      &winY, &mask);
        return p;
    }

    Size DesktopSize() override {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return {};
        return {mode.w, mode.h};
    }

    uint64_t Milliseconds() override { return SDL_GetTicks64(); }

private:
    // Long enough for a manager on the same machine to answer, short enough not to be noticed
    // when one never does.
    static const int kFrameExtentsTimeoutMs = 200;
    // Beyond the coordinates X11 can give any screen.
    static constexpr Point kOffEveryScreen{-32768, -32768};

    FrameExtents PredictedFrame(SDL_Window* window) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
        return RequestFrameExtents(xDisplay_, info.info.x11.window, kFrameExtentsTimeoutMs);
    }

    void FitOuterFrames() {
        windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                      [](const std::weak_ptr<SdlWindow>& w) { return w.expired(); }),
                       windows_.end());
        for (auto& weak : windows_) {
            if (auto window = weak.lock()) window->FitReportedFrame();
        }
    }

    static Window* HostWindowOf(Uint32 windowId) {
        SDL_Window* window = SDL_GetWindowFromID(windowId);
        return window ? static_cast<SdlWindow*>(SDL_GetWindowData(window, "host")) : nullptr;
    }

    static bool Translate(const SDL_Event& e, Event* out) {
        *out = Event();
        switch (e.type) {
            case SDL_QUIT:
                out->type = Event::Type::QuitRequested;
                return true;
            case SDL_MOUSEMOTION:
                out->type = Event::Type::MouseMove;
                out->window = HostWindowOf(e.motion.windowID);
                out->position = {e.motion.x, e.motion.y};
                return out->window != nullptr;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                out->type = e.type == SDL_KEYDOWN ? Event::Type::KeyDown : Event::Type::KeyUp;
                out->window = HostWindowOf(e.key.windowID);
                out->virtualKey = VirtualKeyOf(e.key.keysym.sym);
                out->repeat = e.key.repeat != 0;
                return out->window != nullptr && out->virtualKey != 0;
            case SDL_WINDOWEVENT:
                return TranslateWindowEvent(e.window, out);
            default:
                return false;
        }
    }

    static bool TranslateWindowEvent(const SDL_WindowEvent& e, Event* out) {
        out->window = HostWindowOf(e.windowID);
        if (!out->window) return false;
        switch (e.event) {
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                static_cast<SdlWindow*>(out->window)->NoteSizeChange();
                out->type = Event::Type::Resized;
                out->size = {e.data1, e.data2};
                return true;
            case SDL_WINDOWEVENT_EXPOSED:
                out->type = Event::Type::Exposed;
                return true;
            case SDL_WINDOWEVENT_CLOSE:
                out->type = Event::Type::CloseRequested;
                return true;
            default:
                return false;
        }
    }

    Display* xDisplay_ = nullptr;
    bool pointerKnownEverywhere_ = false;
    std::vector<std::weak_ptr<SdlWindow>> windows_;
};

void RequestGlAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

}  // namespace

std::unique_ptr<Host> CreateSdlHost(std::string* error) {
    // Closing the window is the program's business, not a reason for SDL to quit; SIGINT and
    // SIGTERM still arrive as SDL_QUIT.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *error = SDL_GetError();
        return nullptr;
    }
    // With no window system SDL falls back to drivers that show nothing; a window nobody can
    // see is no window.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        *error = "no window system answers (is DISPLAY or WAYLAND_DISPLAY set?)";
        SDL_Quit();
        return nullptr;
    }
    RequestGlAttributes();
    // Without this SDL shows a window surface on X11 through an OpenGL texture, several times
    // slower here than the X server's shared memory. Wayland has no other way to show one.
    if (std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return std::make_unique<SdlHost>();
}

}  // namespace host
