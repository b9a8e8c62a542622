// The OpenGL surface of an SDL window and its GL child window; see sdl_gl_surface.h.
#include "host/sdl/sdl_gl_surface.h"

#include <epoxy/glx.h>  // loads no GL library until a surface calls it
#include <SDL.h>

#include "host/sdl/sdl_window.h"

namespace host {

GlChildWindow::GlChildWindow(Display* display, ::Window parent) : display_(display) {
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

GlChildWindow::~GlChildWindow() { XDestroyWindow(display_, window_); }

void GlChildWindow::Resize(Size size) {
    if (size.width < 1 || size.height < 1) return;  // X has no empty windows
    XResizeWindow(display_, window_, static_cast<unsigned>(size.width),
                  static_cast<unsigned>(size.height));
    size_ = size;
}

namespace {

// Made while the context SDL just created is current. On X11 that context is then bound to
// the child window instead of SDL's.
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

    // The device calls this before every frame and buffer call. A program's one context is
    // nearly always current already.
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

}  // namespace

std::unique_ptr<GlSurface> CreateSdlGlSurface(std::shared_ptr<Window> window, std::string* error) {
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

}  // namespace host
