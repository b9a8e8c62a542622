// SDL2 back end of the host.
#include "host/sdl/sdl_host.h"
#include "seam.h"  // before X11's headers, whose None is a macro

#include <epoxy/glx.h>  // loads no GL library until a probe calls it
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "host/display_host.h"
#include "host/sdl/address_space.h"
#include "host/sdl/display_input.h"
#include "host/sdl/x11_failures.h"
#include "host/sdl/x11_frame.h"
#include "host/sdl/x11_image.h"

namespace host {
namespace {

// SDL names a letter or digit key by its character.
Key KeyOf(SDL_Keycode key) {
    auto offset = [](Key first, int by) { return static_cast<Key>(static_cast<int>(first) + by); };
    if (key >= SDLK_a && key <= SDLK_z) return offset(Key::A, key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return offset(Key::Digit0, key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return offset(Key::F1, key - SDLK_F1);
    switch (key) {
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_RETURN: return Key::Return;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_TAB: return Key::Tab;
        case SDLK_SPACE: return Key::Space;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return Key::Shift;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return Key::Control;
        case SDLK_LALT:
        case SDLK_RALT: return Key::Alt;
        default: return Key::Unknown;
    }
}

// What an OpenGL window is made with: they choose its visual, and so must be set before it is.
void RequestGlAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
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

// On X11, the window GL draws into: a child filling the client area that only this program
// resizes, as the client area's size is reported to it. The GL driver sizes its buffers from
// the window's size on the server; were it the top-level window, another client could resize
// it between the device's look at the size and the driver's, and one larger than the driver
// can draw would crash it.
class GlChildWindow {
public:
    GlChildWindow(Display* display, ::Window parent) : display_(display) {
        XWindowAttributes parentAttributes{};
        XGetWindowAttributes(display, parent, &parentAttributes);
        XSetWindowAttributes attributes{};
        attributes.colormap = parentAttributes.colormap;
        size_ = {parentAttributes.width, parentAttributes.height};
        window_ = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(size_.width),
                                static_cast<unsigned>(size_.height), 0, parentAttributes.depth,
                                InputOutput, parentAttributes.visual, CWColormap, &attributes);
        XMapWindow(display, window_);
    }
    ~GlChildWindow() { XDestroyWindow(display_, window_); }

    void Resize(Size size) {
        if (size.width < 1 || size.height < 1) return;  // X has no empty windows
        XResizeWindow(display_, window_, static_cast<unsigned>(size.width),
                      static_cast<unsigned>(size.height));
        size_ = size;
    }

    Display* display() const { return display_; }
    ::Window window() const { return window_; }
    Size size() const { return size_; }

private:
    Display* display_;
    ::Window window_;
    Size size_;
};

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

    void SetClientSize(Size size) override { SDL_SetWindowSize(window_, size.width, size.height); }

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

    // SDL gives OpenGL only to a window created for it, and creating every window so would
    // load the GL driver for nothing: a window becomes an OpenGL one by being made again, in
    // the same place with the same size and visibility, before the old one goes.
    bool MakeOpenGlWindow(std::string* error) {
        Uint32 flags = SDL_GetWindowFlags(window_);
        if (flags & SDL_WINDOW_OPENGL) return true;
        int x, y, width, height;
        SDL_GetWindowPosition(window_, &x, &y);
        SDL_GetWindowSize(window_, &width, &height);
        RequestGlAttributes();
        SDL_Window* gl =
            SDL_CreateWindow(SDL_GetWindowTitle(window_), x, y, width, height,
                             SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL | (flags & SDL_WINDOW_RESIZABLE));
        if (!gl) {
            *error = std::string("no OpenGL window: ") + SDL_GetError();
            return false;
        }
        SDL_DestroyWindow(window_);
        window_ = gl;
        SDL_SetWindowData(window_, "host", this);
        if (flags & SDL_WINDOW_SHOWN) SDL_ShowWindow(window_);
        return true;
    }

    // The window system's handles of the window; false where SDL does not tell them.
    bool Handles(SDL_SysWMinfo* info) const {
        SDL_VERSION(&info->version);
        return SDL_GetWindowWMInfo(window_, info);
    }

    // Where its pixels go on X11; false on another window system.
    bool X11Handles(Display** display, ::Window* window) const {
        SDL_SysWMinfo info;
        if (!Handles(&info) || info.subsystem != SDL_SYSWM_X11) return false;
        *display = info.info.x11.display;
        *window = info.info.x11.window;
        return true;
    }

    // SDL replaces the window surface after a size change; its memory may then land at the
    // same address, so the count of changes tells a new surface from the old one.
    void NoteSizeChange(Size size) {
        ++sizeChanges_;
        if (glChild_) glChild_->Resize(size);
    }
    void SetGlChild(GlChildWindow* child) { glChild_ = child; }
    uint64_t sizeChanges() const { return sizeChanges_; }
    // The X server keeps no copy of what a window showed where it was covered.
    void NoteExposure() { ++exposures_; }
    uint64_t exposures() const { return exposures_; }

private:
    SDL_Window* window_;
    SDL_Rect outer_;
    FrameExtents fitted_;
    bool frameFitted_ = false;  // the manager's frame is known and fitted
    uint64_t sizeChanges_ = 0;
    GlChildWindow* glChild_ = nullptr;  // the GL surface's, while there is one
    uint64_t exposures_ = 0;
};

// Made while the context SDL just created is current, which on X11 is then bound to the child
// window rather than SDL's.
class SdlGlSurface final : public GlSurface {
public:
    SdlGlSurface(std::shared_ptr<Window> window, SDL_GLContext context)
        : window_(std::move(window)), context_(context) {
        SdlWindow* sdlWindow = static_cast<SdlWindow*>(window_.get());
        Display* display;
        ::Window xWindow;
        if (!sdlWindow->X11Handles(&display, &xWindow)) return;
        glxContext_ = glXGetCurrentContext();
        child_ = std::make_unique<GlChildWindow>(display, xWindow);
        sdlWindow->SetGlChild(child_.get());
    }

    ~SdlGlSurface() override {
        SDL_GL_DeleteContext(context_);
        static_cast<SdlWindow*>(window_.get())->SetGlChild(nullptr);
    }

    // The device asks before every frame and buffer call; the one context of a program is
    // current nearly always.
    bool MakeCurrent() override {
        if (child_) {
            if (glXGetCurrentContext() == glxContext_ &&
                glXGetCurrentDrawable() == child_->window())
                return true;
            return glXMakeCurrent(child_->display(), child_->window(), glxContext_);
        }
        return SDL_GL_MakeCurrent(sdl(), context_) == 0;
    }
    bool HasWindowFramebuffer() const override { return true; }

    int WindowDepthBits() const override {
        int bits = 0;
        SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &bits);
        return bits;
    }

    Size DrawableSize() const override {
        if (child_) return child_->size();
        Size size;
        SDL_GL_GetDrawableSize(sdl(), &size.width, &size.height);
        return size;
    }

    void SwapBuffers() override {
        if (child_) {
            glXSwapBuffers(child_->display(), child_->window());
            return;
        }
        SDL_GL_SwapWindow(sdl());
    }

private:
    SDL_Window* sdl() const { return static_cast<SdlWindow*>(window_.get())->sdl(); }

    std::shared_ptr<Window> window_;
    SDL_GLContext context_;
    GLXContext glxContext_ = nullptr;
    std::unique_ptr<GlChildWindow> child_;  // X11 only
};

// The window surface, which SDL shows through shared memory with the X server on X11 (each
// rectangle is one copy by the server, and a frame that changed nothing costs the server
// nothing) and through a texture on Wayland (see CreateSdlHost). A surface of another pixel
// format gets a copy in ours, converted at Present.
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
        if (fresh) showAll_ = true;
        SDL_Surface* target = surface;
        if (!IsOurFormat(surface->format->format)) {
            if (fresh) ReplaceConvertedSurface(surface->w, surface->h);
            target = converted_;
        }
        if (!target) return {};
        return PixelView{static_cast<uint32_t*>(target->pixels), target->pitch / 4,
                         Size{target->w, target->h}, fresh};
    }

    void Present(const Rect* changed, int count) override {
        if (!surface_) return;
        SdlWindow* window = static_cast<SdlWindow*>(window_.get());
        if (window->exposures() != exposures_) showAll_ = true;
        exposures_ = window->exposures();
        if (showAll_) {
            if (converted_) SDL_BlitSurface(converted_, nullptr, surface_, nullptr);
            SDL_UpdateWindowSurface(window->sdl());
            showAll_ = false;
            return;
        }
        if (count == 0) return;
        rects_.clear();
        for (int i = 0; i < count; ++i) {
            const Rect& r = changed[i];
            rects_.push_back(SDL_Rect{r.left, r.top, r.right - r.left, r.bottom - r.top});
            if (converted_) SDL_BlitSurface(converted_, &rects_.back(), surface_, &rects_.back());
        }
        SDL_UpdateWindowSurfaceRects(window->sdl(), rects_.data(), count);
    }

    bool ReadShown(PixelView*) override { return false; }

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
    uint64_t exposures_ = 0;
    bool showAll_ = true;
    std::vector<SDL_Rect> rects_;
    SDL_Surface* converted_ = nullptr;
};

// The visual for windows on an X11 screen whose own visual is a palette (depth 8): the deepest
// true-colour one, as a visual ID SDL takes. Empty when the screen's own is true colour;
// false when the screen has no true-colour visual at all.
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

class SdlHost final : public Host {
public:
    SdlHost() : openGlShortfall_(OpenGlAddressSpaceShortfall()) {
        if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return;
        xDisplay_ = XOpenDisplay(nullptr);
        // SDL's global mouse state goes stale after absolute pointer warps; an X server of its
        // own knows where the pointer is.
        pointerKnownEverywhere_ = xDisplay_ && !IsXWayland(xDisplay_);
    }

    // False, saying why, when no window of this display can show our pixels.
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
        SDL_Window* window = SDL_CreateWindow(title, x, y, width, height, flags);
        if (!trueColourVisual_.empty()) SDL_ResetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID);
        if (!window) return nullptr;
        auto created = std::make_shared<SdlWindow>(window, SDL_Rect{x, y, width, height});
        if (xDisplay_) created->FitOuterFrame(PredictedFrame(*created));
        SDL_SysWMinfo info;
        if (created->Handles(&info)) displayInput_.Watch(info);
        windows_.push_back(created);
        return created;
    }

    std::unique_ptr<Surface> CreateSurface(SurfaceKind kind, std::shared_ptr<Window> window,
                                           std::string* error) override {
        switch (kind) {
            case SurfaceKind::OpenGl: return CreateGlSurface(std::move(window), error);
            case SurfaceKind::Pixels: return CreatePixelSurface(std::move(window), error);
        }
        return nullptr;
    }

    std::unique_ptr<GlSurface> CreateGlSurface(std::shared_ptr<Window> window,
                                               std::string* error) {
        if (!openGlShortfall_.empty()) {
            *error = openGlShortfall_;
            return nullptr;
        }
        SdlWindow* sdlWindow = static_cast<SdlWindow*>(window.get());
        if (!sdlWindow->MakeOpenGlWindow(error)) return nullptr;
        SDL_GLContext context = SDL_GL_CreateContext(sdlWindow->sdl());
        if (!context) {
            *error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
            return nullptr;
        }
        SDL_GL_SetSwapInterval(0);  // refused where there is no vertical sync (Xvfb): harmless
        return std::make_unique<SdlGlSurface>(std::move(window), context);
    }

    // SDL's window surface knows only some visuals (not 10 bits a channel, nor 3-3-2); on
    // X11 every other true-colour visual is written through Xlib.
    std::unique_ptr<PixelSurface> CreatePixelSurface(std::shared_ptr<Window> window,
                                                     std::string* error) {
        const SdlWindow* sdlWindow = static_cast<SdlWindow*>(window.get());
        if (SDL_GetWindowSurface(sdlWindow->sdl()))
            return std::make_unique<SdlPixelSurface>(std::move(window));
        *error = std::string("no window surface: ") + SDL_GetError();
        Display* display;
        ::Window xWindow;
        if (!sdlWindow->X11Handles(&display, &xWindow)) return nullptr;
        std::string why;
        auto exposures = [sdlWindow] { return sdlWindow->exposures(); };
        auto surface = CreateX11ImageSurface(std::move(window), display, xWindow, exposures, &why);
        if (!surface) *error += "; " + why;
        return surface;
    }

    // GLX on a connection of the probe's own: closing it ends what the driver started for it.
    GlProbe ProbeGlRenderer(std::string* renderer, std::string* error) override {
        if (!openGlShortfall_.empty()) {
            *error = openGlShortfall_;
            return GlProbe::NoOpenGl;
        }
        if (!xDisplay_) return GlProbe::CannotTell;
        Display* display = XOpenDisplay(DisplayString(xDisplay_));
        if (!display) {
            *error = "the display cannot be opened for an OpenGL probe";
            return GlProbe::NoOpenGl;
        }
        int (*previousHandler)(Display*, XErrorEvent*) = XSetErrorHandler(CountXError);
        GlProbe result = ProbeGlx(display, renderer, error);
        XSync(display, False);
        XSetErrorHandler(previousHandler);
        XCloseDisplay(display);
        return result;
    }

    // Events are taken from SDL's queue; the window system is asked for more at the start of
    // a round of polls (which ends when none is left) when its connection holds any.
    bool PollEvent(Event* event) override {
        if (!polling_) {
            polling_ = true;
            PumpEvents();
        }
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
            if (Translate(e, event)) return true;
        }
        polling_ = false;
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
        if (!pointerKnownEverywhere_) return kCursorOffEveryScreen;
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
    // The probe's requests may fail (a visual the server refuses); Xlib's default handler
    // would end the process.
    static int CountXError(Display*, XErrorEvent*) {
        ++probeXErrors_;
        return 0;
    }

    static GlProbe ProbeGlx(Display* display, std::string* renderer, std::string* error) {
        int errorBase, eventBase;
        if (!glXQueryExtension(display, &errorBase, &eventBase)) {
            *error = "the X server has no GLX";
            return GlProbe::NoOpenGl;
        }
        const int configAttributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE,
                                        GLX_RGBA_BIT, None};
        int count = 0;
        GLXFBConfig* configs =
            glXChooseFBConfig(display, DefaultScreen(display), configAttributes, &count);
        if (!configs || count == 0) {
            if (configs) XFree(configs);
            *error = "GLX offers no configuration";
            return GlProbe::NoOpenGl;
        }
        const int pbufferAttributes[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
        probeXErrors_ = 0;
        GLXContext context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
        GLXPbuffer pbuffer = glXCreatePbuffer(display, configs[0], pbufferAttributes);
        XFree(configs);
        XSync(display, False);
        // Whatever context is current (another device's) is current again after.
        GLXContext previous = glXGetCurrentContext();
        Display* previousDisplay = glXGetCurrentDisplay();
        GLXDrawable previousDraw = glXGetCurrentDrawable();
        GLXDrawable previousRead = glXGetCurrentReadDrawable();
        GlProbe result = GlProbe::NoOpenGl;
        *error = "GLX gives no context";
        if (context && probeXErrors_ == 0 &&
            glXMakeContextCurrent(display, pbuffer, pbuffer, context)) {
            *renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
            result = GlProbe::Answered;
            if (previous) {
                glXMakeContextCurrent(previousDisplay, previousDraw, previousRead, previous);
            } else {
                glXMakeContextCurrent(display, None, None, nullptr);
            }
        }
        if (pbuffer) glXDestroyPbuffer(display, pbuffer);
        if (context) glXDestroyContext(display, context);
        return result;
    }

    // Long enough for a manager on the same machine to answer, short enough not to be noticed
    // when one never does.
    static const int kFrameExtentsTimeoutMs = 200;
    // What reaches SDL by no connection of ours (a signal turned into SDL_QUIT, a focus change
    // SDL defers) waits at most this long.
    static const uint64_t kQuietPumpIntervalMs = 10;

    void PumpEvents() {
        const uint64_t now = SDL_GetTicks64();
        if (!displayInput_.Pending() && now - lastPump_ < kQuietPumpIntervalMs) return;
        lastPump_ = now;
        ++seam::g_windowSystemPumps;
        SDL_PumpEvents();
        FitOuterFrames();  // from the borders the events just brought
    }

    FrameExtents PredictedFrame(const SdlWindow& window) {
        Display* display;
        ::Window xWindow;
        if (!window.X11Handles(&display, &xWindow)) return {};
        return RequestFrameExtents(xDisplay_, xWindow, kFrameExtentsTimeoutMs);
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
                out->key = KeyOf(e.key.keysym.sym);
                out->repeat = e.key.repeat != 0;
                return out->window != nullptr && out->key != Key::Unknown;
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
                out->type = Event::Type::Resized;
                out->size = {e.data1, e.data2};
                static_cast<SdlWindow*>(out->window)->NoteSizeChange(out->size);
                return true;
            case SDL_WINDOWEVENT_EXPOSED:
                static_cast<SdlWindow*>(out->window)->NoteExposure();
                out->type = Event::Type::Exposed;
                return true;
            case SDL_WINDOWEVENT_CLOSE:
                out->type = Event::Type::CloseRequested;
                return true;
            default:
                return false;
        }
    }

    const std::string openGlShortfall_;  // empty when OpenGL fits in the address space
    Display* xDisplay_ = nullptr;
    bool pointerKnownEverywhere_ = false;
    std::vector<std::weak_ptr<SdlWindow>> windows_;
    // The visual for windows, when the screen's own is not true colour (a depth-8 screen's is
    // a palette); empty for the screen's own.
    std::string trueColourVisual_;
    static inline int probeXErrors_ = 0;
    DisplayInput displayInput_;
    bool polling_ = false;  // within a round of polls, which has pumped
    uint64_t lastPump_ = 0;
};

}  // namespace

std::unique_ptr<Host> CreateSdlHost(std::string* error) {
    // Closing the window is the program's business, not a reason for SDL to quit; SIGINT and
    // SIGTERM still arrive as SDL_QUIT.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The original leaves the screen saver alone; asking to hold it off costs a D-Bus call.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Keys are read as virtual-key codes, never as composed text, so Xlib need not parse the
    // locale's table of compose sequences (half a megabyte) when SDL opens its input method.
    setenv("XCOMPOSEFILE", "/dev/null", 1);
    ShareOneMallocArenaUnderALimit();
    EndProcessOnXFailures();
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
    auto host = std::make_unique<SdlHost>();
    if (!host->ChooseVisual(error)) return nullptr;
    // Without this SDL shows a window surface on X11 through an OpenGL texture, several times
    // slower here than the X server's shared memory. Wayland has no other way to show one.
    if (std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return host;
}

// Fontconfig reads its configuration, say, while SDL waits for the X server.
std::unique_ptr<Host> CreateDisplayHost(void (*whileOpening)(), std::string* error) {
    std::thread meanwhile(whileOpening);
    std::unique_ptr<Host> host = CreateSdlHost(error);
    meanwhile.join();
    return host;
}

}  // namespace host
