// The headless host: windows in memory, GL through surfaceless EGL, pixels kept for reading
// back.
#include "host/headless/headless_host.h"

#include <epoxy/gl.h>  // before EGL's headers, which it would otherwise clash with
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace host {
namespace {

EGLContext CreateCoreContext(EGLDisplay display, std::string* error) {
    // The surface type defaults to windows, and a surfaceless display has none.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0) {
        *error = "EGL offers no OpenGL configuration";
        return EGL_NO_CONTEXT;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3,
                                        EGL_CONTEXT_MINOR_VERSION, 3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) *error = "EGL gives no OpenGL 3.3 core context";
    return context;
}

// Once the window says its context is lost, the surface destroys it, so what is sent to GL
// then goes nowhere. After the context is given back, the next call makes a new one.
class HeadlessGlSurface final : public GlSurface {
public:
    HeadlessGlSurface(HeadlessHost* host, std::shared_ptr<HeadlessWindow> window,
                      EGLDisplay display, EGLContext context)
        : host_(host), window_(std::move(window)), display_(display), context_(context) {}
    ~HeadlessGlSurface() override { DestroyContext(); }

    GlContext TakeContextState() override {
        if (Lost()) return GlContext::Lost;
        if (context_ != EGL_NO_CONTEXT) return GlContext::Kept;
        std::string error;
        context_ = CreateCoreContext(display_, &error);
        return context_ == EGL_NO_CONTEXT ? GlContext::Lost : GlContext::Restored;
    }
    bool MakeCurrent() override {
        if (Lost() || context_ == EGL_NO_CONTEXT) return false;
        if (eglGetCurrentContext() == context_) return true;
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }
    bool HasWindowFramebuffer() const override { return false; }
    int WindowDepthBits() const override { return 0; }
    Size DrawableSize() const override { return window_->ClientSize(); }
    // Nobody shows the frame, but it is finished as a real swap would finish it, so a frame
    // costs what it would on a screen.
    void SwapBuffers() override {
        if (context_ != EGL_NO_CONTEXT) glFinish();
        if (host_->onSwap) host_->onSwap();
    }

private:
    bool Lost() {
        if (!window_->contextLost()) return false;
        DestroyContext();
        return true;
    }

    void DestroyContext() {
        if (context_ == EGL_NO_CONTEXT) return;
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
        context_ = EGL_NO_CONTEXT;
    }

    HeadlessHost* host_;
    std::shared_ptr<HeadlessWindow> window_;
    EGLDisplay display_;
    EGLContext context_;
};

// What lost pixels hold: a colour that stands out wherever they are shown without a redraw.
const uint32_t kLostPixel = 0xFFFF00FF;

// The memory drawn into, and separately what the window shows. A rectangle reaches the window
// only when Present is given it, so a frame that names too little shows too little.
class HeadlessPixelSurface final : public PixelSurface {
public:
    HeadlessPixelSurface(HeadlessHost* host, std::shared_ptr<HeadlessWindow> window)
        : host_(host), window_(std::move(window)) {}

    PixelView Lock() override {
        Size client = window_->ClientSize();
        bool resized = client.width != size_.width || client.height != size_.height;
        bool lost = window_->TakePixelsLost();
        if (resized) {
            // Both are made before anything changes, in case either allocation fails.
            std::vector<uint32_t> memory(static_cast<size_t>(client.width) * client.height, 0);
            std::vector<uint32_t> shown(memory.size(), kLostPixel);
            memory_.swap(memory);
            shown_.swap(shown);
            size_ = client;
        } else if (lost) {
            std::fill(memory_.begin(), memory_.end(), kLostPixel);
        }
        if (resized || lost) showAll_ = true;
        return PixelView{memory_.data(), size_.width, size_, resized || lost};
    }

    void Present(const Rect* changed, int count) override {
        if (exposures_.Exposed(*window_)) showAll_ = true;
        std::vector<Rect>& shownLast = window_->shownLast();
        shownLast.clear();
        if (showAll_) {
            shown_ = memory_;
            shownLast.push_back(Rect{0, 0, size_.width, size_.height});
            showAll_ = false;
        } else {
            for (int i = 0; i < count; ++i) Show(changed[i]);
            shownLast.assign(changed, changed + count);
        }
        if (host_->onSwap) host_->onSwap();
    }

    bool ReadShown(PixelView* shown) override {
        *shown = PixelView{shown_.data(), size_.width, size_, false};
        return true;
    }

private:
    void Show(const Rect& rect) {
        int left = std::max(rect.left, 0), right = std::min(rect.right, size_.width);
        int top = std::max(rect.top, 0), bottom = std::min(rect.bottom, size_.height);
        for (int y = top; y < bottom && left < right; ++y) {
            size_t row = static_cast<size_t>(y) * size_.width;
            std::copy(memory_.begin() + row + left, memory_.begin() + row + right,
                      shown_.begin() + row + left);
        }
    }

    HeadlessHost* host_;
    std::shared_ptr<HeadlessWindow> window_;
    Size size_;
    std::vector<uint32_t> memory_, shown_;
    bool showAll_ = true;
    ExposureWatch exposures_;
};

}  // namespace

HeadlessHost::HeadlessHost() = default;

std::shared_ptr<Window> HeadlessHost::CreateWindow(const char*, int x, int y, int width,
                                                   int height, bool) {
    Point origin{x + frame_.left, y + frame_.top};
    Size client{width - frame_.left - frame_.right, height - frame_.top - frame_.bottom};
    auto window = std::make_shared<HeadlessWindow>(origin, client);
    windows_.push_back(window);
    return window;
}

bool HeadlessHost::InitializeDisplay(std::string* error) {
    if (!eglDisplay_) {
        EGLDisplay display =
            eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
            *error = "no surfaceless EGL display (Mesa's EGL is needed headless)";
            return false;
        }
        eglDisplay_ = display;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = "EGL cannot bind the OpenGL API";
        return false;
    }
    return true;
}

std::unique_ptr<Surface> HeadlessHost::CreateSurface(SurfaceKind kind,
                                                     std::shared_ptr<Window> window,
                                                     std::string* error) {
    switch (kind) {
        case SurfaceKind::OpenGl: return CreateGlSurface(std::move(window), error);
        case SurfaceKind::Pixels: return CreatePixelSurface(std::move(window));
    }
    return nullptr;
}

std::unique_ptr<GlSurface> HeadlessHost::CreateGlSurface(std::shared_ptr<Window> window,
                                                         std::string* error) {
    if (!InitializeDisplay(error)) return nullptr;
    EGLContext context = CreateCoreContext(eglDisplay_, error);
    if (context == EGL_NO_CONTEXT) return nullptr;
    // Every window of this host is a HeadlessWindow.
    return std::make_unique<HeadlessGlSurface>(
        this, std::static_pointer_cast<HeadlessWindow>(std::move(window)), eglDisplay_, context);
}

std::unique_ptr<PixelSurface> HeadlessHost::CreatePixelSurface(std::shared_ptr<Window> window) {
    // Every window of this host is a HeadlessWindow.
    return std::make_unique<HeadlessPixelSurface>(
        this, std::static_pointer_cast<HeadlessWindow>(std::move(window)));
}

// llvmpipe's threads belong to the EGL display. If the probe initialised the display, it
// terminates it afterwards. A display that devices already use is left as it was, with its
// current context.
GlProbe HeadlessHost::ProbeGlRenderer(std::string* renderer, std::string* error) {
    bool displayOfItsOwn = !eglDisplay_;
    if (!InitializeDisplay(error)) return GlProbe::NoOpenGl;
    EGLContext previous = eglGetCurrentContext();
    GlProbe result = GlProbe::NoOpenGl;
    EGLContext context = CreateCoreContext(eglDisplay_, error);
    if (context != EGL_NO_CONTEXT) {
        if (eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            *renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
            result = GlProbe::Answered;
        } else {
            *error = "the probe's EGL context cannot be made current";
        }
        eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, previous);
        eglDestroyContext(eglDisplay_, context);
    }
    if (displayOfItsOwn) {
        eglTerminate(eglDisplay_);
        eglDisplay_ = nullptr;
    }
    return result;
}

bool HeadlessHost::PollEvent(Event* event) {
    if (!pumping_) {
        pumping_ = true;
        if (onPump) onPump();
    }
    if (events_.empty()) {
        pumping_ = false;
        return false;
    }
    *event = events_.front();
    events_.pop_front();
    return true;
}

uint64_t HeadlessHost::Milliseconds() {
    if (clockFrozen_) return frozenMs_;
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

HeadlessWindow* HeadlessHost::LastWindow() const {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        if (auto window = it->lock()) return window.get();
    }
    return nullptr;
}

void HeadlessHost::Reset() {
    events_.clear();
    windows_.clear();
    cursor_ = {};
    frame_ = {};
    pumping_ = false;
    clockFrozen_ = false;
    onPump = nullptr;
    onSwap = nullptr;
}

}  // namespace host
