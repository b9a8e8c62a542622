// The page's canvas as the program's one window, drawn by the CPU or by WebGL 2. The page's
// script (page.js) keeps a queue of the canvas's events and the pointer's position. The
// program takes them when it polls, so no event handler ever calls into the program while its
// loop is suspended.
#include "host/display_host.h"

#include <GLES3/gl3.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <vector>

namespace host {
namespace {

// The page's events, as page.js queues them: a type, then two values (x and y of a move; the
// key code and whether it repeats; the new width and height; nothing for a close request).
enum PageEvent { kNone, kMouseMove, kKeyDown, kKeyUp, kResized, kCloseRequested };

EM_JS(void, OpenPageCanvas, (const char* title, int width, int height), {
    Module.page.open(UTF8ToString(title), width, height);
});
EM_JS(void, ShowPageCanvas, (int shown), { Module.page.show(shown); });
EM_JS(void, SetPageCanvasSize, (int width, int height), { Module.page.setSize(width, height); });
EM_JS(int, PageCanvasWidth, (), { return Module.page.canvas.width; });
EM_JS(int, PageCanvasHeight, (), { return Module.page.canvas.height; });
EM_JS(int, PageScreenWidth, (), { return screen.width; });
EM_JS(int, PageScreenHeight, (), { return screen.height; });
// False while the pointer is outside the canvas.
EM_JS(int, ReadPagePointer, (int* x, int* y), {
    const pointer = Module.page.pointer;
    if (!pointer) return 0;
    HEAP32[x >> 2] = pointer.x;
    HEAP32[y >> 2] = pointer.y;
    return 1;
});
EM_JS(int, NextPageEvent, (int* values), {
    const event = Module.page.events.shift();
    if (!event) return 0;
    for (let i = 1; i < event.length; ++i) HEAP32[(values >> 2) + i - 1] = event[i];
    return event[0];
});
// False when the canvas is already drawn by WebGL: a canvas keeps its first kind of context.
EM_JS(int, CanvasTakesPixels, (), { return Module.page.takesPixels(); });
EM_JS(void, PutPagePixels, (const uint32_t* rgba, int width, int height, const int* rects,
                            int count), {
    Module.page.put(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height,
                    HEAP32.subarray(rects >> 2, (rects >> 2) + count * 4));
});
EM_JS(void, ShowPageFrame, (), { Module.page.presented(); });
// The program's loop never returns to the browser. It yields here until the next animation
// frame, so the page stays responsive. It resumes inside the browser's callback, wrapped as a
// callback of its own (callUserCallback). exit ends the program by throwing; the wrapper
// catches that, as the first call of main does, so it never reaches the browser as an
// uncaught exception.
EM_JS(void, WaitForAnimationFrame, (), {
    Asyncify.handleSleep((resume) => requestAnimationFrame(() => callUserCallback(resume)));
});

// Whether the program has yielded to the browser since the last idle pass. The start counts
// as a yield, so the first idle pass goes straight on to a frame.
bool g_yieldedSinceIdle = true;

void YieldToBrowser() {
    g_yieldedSinceIdle = true;
    WaitForAnimationFrame();
}

// How many times the browser has given the canvas's WebGL context back (page.js).
EM_JS(int, PageContextRestorations, (), { return Module.page.contextRestorations; });
// The renderer that WebGL 2 would draw on (page.js); false when the browser has no WebGL 2.
EM_JS(int, ProbePageWebGl, (char* renderer, int size), {
    const name = Module.page.webGlRenderer();
    if (name === null) return 0;
    stringToUTF8(name, renderer, size);
    return 1;
});

// The browser's key codes are the virtual-key codes.
Key KeyOf(int code) {
    auto offset = [](Key first, int by) { return static_cast<Key>(static_cast<int>(first) + by); };
    if (code >= 'A' && code <= 'Z') return offset(Key::A, code - 'A');
    if (code >= '0' && code <= '9') return offset(Key::Digit0, code - '0');
    if (code >= 112 && code <= 123) return offset(Key::F1, code - 112);
    switch (code) {
        case 27: return Key::Escape;
        case 13: return Key::Return;
        case 8: return Key::Backspace;
        case 9: return Key::Tab;
        case 32: return Key::Space;
        case 37: return Key::Left;
        case 39: return Key::Right;
        case 38: return Key::Up;
        case 40: return Key::Down;
        case 16: return Key::Shift;
        case 17: return Key::Control;
        case 18: return Key::Alt;
        default: return Key::Unknown;
    }
}

class CanvasWindow final : public Window {
public:
    void Show() override { ShowPageCanvas(1); }
    void Hide() override { ShowPageCanvas(0); }
    Size ClientSize() const override { return {PageCanvasWidth(), PageCanvasHeight()}; }
    Point ClientOrigin() const override { return {0, 0}; }
    void SetClientSize(Size size) override { SetPageCanvasSize(size.width, size.height); }
};

// Our pixels are 0xXXRRGGBB; a canvas takes bytes R, G, B, A.
uint32_t CanvasPixel(uint32_t pixel) {
    return 0xFF000000u | ((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16);
}

class CanvasPixelSurface final : public PixelSurface {
public:
    explicit CanvasPixelSurface(std::shared_ptr<Window> window) : window_(std::move(window)) {}

    PixelView Lock() override {
        Size size = window_->ClientSize();
        bool fresh = size.width != size_.width || size.height != size_.height;
        if (fresh) {
            size_ = size;
            size_t count = static_cast<size_t>(size.width) * size.height;
            frame_.assign(count, 0);
            canvas_.assign(count, 0);
            showAll_ = true;
        }
        if (frame_.empty()) return {};
        return PixelView{frame_.data(), size_.width, size_, fresh};
    }

    // The canvas keeps what it was given: only changed rectangles are converted and put.
    void Present(const Rect* changed, int count) override {
        if (!frame_.empty()) {
            Rect all{0, 0, size_.width, size_.height};
            if (showAll_) {
                changed = &all;
                count = 1;
                showAll_ = false;
            }
            rects_.clear();
            for (int i = 0; i < count; ++i) Convert(changed[i]);
            if (count > 0)
                PutPagePixels(canvas_.data(), size_.width, size_.height, rects_.data(), count);
        }
        ShowPageFrame();
        YieldToBrowser();
    }

    bool ReadShown(PixelView*) override { return false; }

private:
    void Convert(const Rect& rect) {
        for (int y = rect.top; y < rect.bottom; ++y) {
            size_t row = static_cast<size_t>(y) * size_.width;
            for (int x = rect.left; x < rect.right; ++x)
                canvas_[row + x] = CanvasPixel(frame_[row + x]);
        }
        rects_.insert(rects_.end(), {rect.left, rect.top, rect.right - rect.left,
                                     rect.bottom - rect.top});
    }

    std::shared_ptr<Window> window_;
    Size size_;
    std::vector<uint32_t> frame_;   // what the device draws
    std::vector<uint32_t> canvas_;  // the same, as the canvas takes it
    std::vector<int> rects_;        // x, y, width, height of each rectangle put
    bool showAll_ = true;
};

// A WebGL 2 context on the page's canvas. The canvas keeps the last frame drawn, even after the
// program has ended.
class CanvasGlSurface final : public GlSurface {
public:
    CanvasGlSurface(std::shared_ptr<Window> window, EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context)
        : window_(std::move(window)), context_(context) {
        MakeCurrent();
        glGetIntegerv(GL_DEPTH_BITS, &depthBits_);
    }

    ~CanvasGlSurface() override { emscripten_webgl_destroy_context(context_); }

    // The page keeps the context restorable when the browser takes it away.
    GlContext TakeContextState() override {
        if (emscripten_is_webgl_context_lost(context_)) return GlContext::Lost;
        const int restorations = PageContextRestorations();
        if (restorations == restorations_) return GlContext::Kept;
        restorations_ = restorations;
        return GlContext::Restored;
    }

    bool MakeCurrent() override {
        return emscripten_webgl_get_current_context() == context_ ||
               emscripten_webgl_make_context_current(context_) == EMSCRIPTEN_RESULT_SUCCESS;
    }

    bool HasWindowFramebuffer() const override { return true; }
    int WindowDepthBits() const override { return depthBits_; }

    Size DrawableSize() const override {
        Size size;
        emscripten_webgl_get_drawing_buffer_size(context_, &size.width, &size.height);
        return size;
    }

    void SwapBuffers() override {
        ShowPageFrame();
        YieldToBrowser();
    }

private:
    std::shared_ptr<Window> window_;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context_;
    GLint depthBits_ = 0;
    int restorations_ = 0;  // the count of restorations at the last call
};

// Without antialiasing, as on the desktop; opaque, as a window is.
std::unique_ptr<GlSurface> CreateCanvasGlSurface(std::shared_ptr<Window> window,
                                                 std::string* error) {
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_TRUE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.preserveDrawingBuffer = EM_TRUE;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context =
        emscripten_webgl_create_context("#canvas", &attributes);
    if (context <= 0) {
        *error = "the canvas has no WebGL 2 context";
        return nullptr;
    }
    return std::make_unique<CanvasGlSurface>(std::move(window), context);
}

class BrowserHost final : public Host {
public:
    // The page has one canvas, so the program has at most one window.
    std::shared_ptr<Window> CreateWindow(const char* title, int, int, int width, int height,
                                         bool) override {
        if (!window_.expired()) return nullptr;
        OpenPageCanvas(title, width, height);
        auto window = std::make_shared<CanvasWindow>();
        window_ = window;
        return window;
    }

    std::unique_ptr<Surface> CreateSurface(SurfaceKind kind, std::shared_ptr<Window> window,
                                           std::string* error) override {
        if (kind == SurfaceKind::OpenGl) return CreateCanvasGlSurface(std::move(window), error);
        if (!CanvasTakesPixels()) {
            *error = "the canvas is drawn by WebGL";
            return nullptr;
        }
        return std::make_unique<CanvasPixelSurface>(window);
    }

    GlProbe ProbeGlRenderer(std::string* renderer, std::string* error) override {
        char name[256] = {};
        if (!ProbePageWebGl(name, sizeof name)) {
            *error = "this browser has no WebGL 2";
            return GlProbe::NoOpenGl;
        }
        *renderer = name;
        return GlProbe::Answered;
    }

    bool PollEvent(Event* event) override {
        int values[2] = {};
        for (int type; (type = NextPageEvent(values)) != kNone;) {
            *event = Event();
            event->window = window_.lock().get();
            if (event->window && Translate(type, values, event)) return true;
        }
        return false;
    }

    // Presenting a frame yields to the browser. So does a swap while the WebGL context is
    // lost, which the OpenGL device makes without drawing. An idle pass with nothing presented
    // since the last one yields here. So a program without a device still gets its keys and
    // the page's end button, and the page keeps responding.
    void Idle() override {
        if (!g_yieldedSinceIdle) YieldToBrowser();
        g_yieldedSinceIdle = false;
    }

    Point CursorPosition() override {
        Point p;
        return ReadPagePointer(&p.x, &p.y) ? p : kCursorOffEveryScreen;
    }

    Size DesktopSize() override { return {PageScreenWidth(), PageScreenHeight()}; }

    uint64_t Milliseconds() override { return static_cast<uint64_t>(emscripten_get_now()); }

private:
    static bool Translate(int type, const int* values, Event* event) {
        switch (type) {
            case kMouseMove:
                event->type = Event::Type::MouseMove;
                event->position = {values[0], values[1]};
                return true;
            case kKeyDown:
            case kKeyUp:
                event->type = type == kKeyDown ? Event::Type::KeyDown : Event::Type::KeyUp;
                event->key = KeyOf(values[0]);
                event->repeat = values[1] != 0;
                return event->key != Key::Unknown;
            case kResized:
                event->type = Event::Type::Resized;
                event->size = {values[0], values[1]};
                return true;
            case kCloseRequested:
                event->type = Event::Type::CloseRequested;
                return true;
            default: return false;
        }
    }

    std::weak_ptr<Window> window_;
};

}  // namespace

std::unique_ptr<Host> CreateDisplayHost(void (*whileOpening)(), std::string*) {
    whileOpening();
    return std::make_unique<BrowserHost>();
}

}  // namespace host
