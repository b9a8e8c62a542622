// Making and ending the OpenGL back end for a window. Its context is checked; its GL objects
// are made in one place and deleted in one place, and made again when a lost context is back.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "d3d8/opengl/gl_backend.h"
#include "d3d8/opengl/gl_internal.h"

namespace d3d8 {
namespace gl {
namespace {

host::Size LargestDrawable() {
    GLint viewport[2] = {0, 0}, renderbuffer = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    return {std::min(viewport[0], renderbuffer), std::min(viewport[1], renderbuffer)};
}

}  // namespace

GlBackend::GlBackend(std::unique_ptr<host::GlSurface> surface, host::Size backBuffer,
                     bool depthBuffer, bool saysWhereFramesGo)
    : surface_(std::move(surface)),
      backBufferSize_(backBuffer),
      depthBuffer_(depthBuffer),
      saysWhereFramesGo_(saysWhereFramesGo) {}

// Without a usable current context there is nothing to delete: the objects go with the
// context, as they did with a context that was lost.
GlBackend::~GlBackend() {
    if (glReady_ && surface_->TakeContextState() == host::GlContext::Kept &&
        surface_->MakeCurrent())
        DeleteGlObjects();
}

bool GlBackend::Init(Asked asked, Refusal* refusal) {
    std::string* error = &refusal->reason;
    if (!surface_->MakeCurrent()) {
        *error = "the OpenGL context cannot be made current";
        return false;
    }
    if (!HasEverythingUsed(error)) return false;
    glReady_ = true;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (asked == Asked::ByMachine && IsSoftwareRasterizer(renderer)) {
        refusal->expected = true;
        *error = std::string("the OpenGL renderer is ") + renderer;
        return false;
    }
    largestWindow_ = LargestDrawable();
    if (backBufferSize_.width > largestWindow_.width ||
        backBufferSize_.height > largestWindow_.height) {
        *error = "the back buffer is larger than OpenGL draws";
        return false;
    }
    // Asked while the window's own framebuffer is still bound: nothing else has been yet.
    windowHasDepthEnough_ =
        !depthBuffer_ || !surface_->HasWindowFramebuffer() || surface_->WindowDepthBits() >= 16;
    return MakeGlObjects(error);
}

bool GlBackend::MakeGlObjects(std::string* error) {
    if (!smoothStrips_.Link(false, backBufferSize_, error) ||
        !flatStrips_.Link(true, backBufferSize_, error) || !text_.Make(backBufferSize_, error))
        return false;
    glGenVertexArrays(1, &stripVertexArray_);
    return true;
}

bool GlBackend::ContextUsable() {
    if (!glReady_) return false;  // a context came back but could not be drawn with
    switch (surface_->TakeContextState()) {
        case host::GlContext::Kept: return surface_->MakeCurrent();
        case host::GlContext::Lost: return false;
        case host::GlContext::Restored: break;
    }
    ForgetGlObjects();
    std::string error = "its context cannot be made current";
    glReady_ = surface_->MakeCurrent() && HasEverythingUsed(&error) && MakeGlObjects(&error);
    if (!glReady_) std::fprintf(stderr, "3D device: OpenGL cannot draw again: %s\n", error.c_str());
    return glReady_;
}

// The lost context took every object with it, so nothing is deleted. A new context starts in
// GL's default state, so every record of what was sent starts empty.
void GlBackend::ForgetGlObjects() {
    smoothStrips_ = StripProgram();
    flatStrips_ = StripProgram();
    text_ = TextPipeline();
    buffers_.ForgetNames();
    elementLists_ = ElementLists();
    backBuffer_ = Framebuffer();
    windowImage_ = Framebuffer();
    currentProgram_ = 0;
    currentVertexArray_ = 0;
    fixedState_.reset();
    stripInput_.reset();
    frameBegun_ = false;
}

void GlBackend::DeleteGlObjects() {
    smoothStrips_.Delete();
    flatStrips_.Delete();
    text_.Delete();
    glDeleteVertexArrays(1, &stripVertexArray_);
    elementLists_.Delete();
    if (backBuffer_.framebuffer) backBuffer_.Destroy();
    if (windowImage_.framebuffer) windowImage_.Destroy();
}

}  // namespace gl

// Mesa's renderers that draw on the CPU, and SwiftShader, which browsers use for WebGL when
// there is no GPU.
bool IsSoftwareRasterizer(const char* renderer) {
    if (!renderer) return false;
    for (const char* name :
         {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader"}) {
        if (std::strstr(renderer, name)) return true;
    }
    return false;
}

std::unique_ptr<Backend> CreateGlBackend(const std::shared_ptr<host::Window>& window,
                                         host::Size backBuffer, bool depthBuffer, Asked asked,
                                         Refusal* refusal) {
    auto surface =
        host::CreateSurface<host::GlSurface>(host::CurrentHost(), window, &refusal->reason);
    if (!surface) return nullptr;
    auto backend = std::make_unique<gl::GlBackend>(std::move(surface), backBuffer, depthBuffer,
                                                   asked == Asked::ByName);
    if (!backend->Init(asked, refusal)) return nullptr;
    return backend;
}

}  // namespace d3d8
