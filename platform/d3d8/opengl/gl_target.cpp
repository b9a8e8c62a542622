// The OpenGL back end's targets. Each frame is drawn straight into the window or into a back
// buffer of its own. Here it is cleared, presented (stretched onto the window from the back
// buffer) and, headless, read back.
#include <cstdio>

#include "d3d8/opengl/gl_internal.h"

namespace d3d8 {
namespace gl {

void Framebuffer::Create(host::Size newSize, bool withDepth) {
    size = newSize;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.width, size.height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    if (withDepth) {
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, size.width, size.height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    }
}

void Framebuffer::Destroy() {
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &colour);
    if (depth) glDeleteRenderbuffers(1, &depth);
    *this = Framebuffer();
}

bool GlBackend::WindowHasBackBufferSize() const {
    const host::Size window = WindowSize();
    return window.width == backBufferSize_.width && window.height == backBufferSize_.height;
}

// Headless, the window's picture lives in a framebuffer object of the client's size.
GLuint GlBackend::WindowFramebuffer() {
    if (surface_->HasWindowFramebuffer()) return 0;
    const host::Size size = WindowSize();
    if (windowImage_.framebuffer &&
        (windowImage_.size.width != size.width || windowImage_.size.height != size.height))
        windowImage_.Destroy();
    if (!windowImage_.framebuffer) windowImage_.Create(size, true);
    return windowImage_.framebuffer;
}

// Made the first time a frame cannot be drawn into the window.
GLuint GlBackend::OffScreenBackBuffer() {
    if (!backBuffer_.framebuffer) backBuffer_.Create(backBufferSize_, depthBuffer_);
    return backBuffer_.framebuffer;
}

GLuint GlBackend::CurrentTarget() const {
    if (!drawingIntoWindow_) return backBuffer_.framebuffer;
    return surface_->HasWindowFramebuffer() ? 0 : windowImage_.framebuffer;
}

// The back buffer's contents are discarded at every Present, so each frame may choose where it
// is drawn.
bool GlBackend::BeginFrame() {
    if (frameBegun_) return true;
    if (!ContextUsable()) return false;
    frameBegun_ = true;
    drawingIntoWindow_ = WindowHasBackBufferSize() && windowHasDepthEnough_;
    glBindFramebuffer(GL_FRAMEBUFFER,
                      drawingIntoWindow_ ? WindowFramebuffer() : OffScreenBackBuffer());
    glViewport(0, 0, backBufferSize_.width, backBufferSize_.height);
    return true;
}

void GlBackend::Clear(bool target, bool depth, D3DCOLOR colour, float z) {
    if (!BeginFrame()) return;
    GLbitfield mask = 0;
    if (target) {
        const Rgba c = ChannelsOf(colour);
        glClearColor(c.r, c.g, c.b, c.a);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (depth) {
        glDepthMask(GL_TRUE);
        ClearDepthTo(z);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    glClear(mask);
}

// While the context is lost there is nothing to show. The surface is swapped all the same, so
// the window's loop goes on as after any frame.
void GlBackend::Present() {
    if (!BeginFrame()) {
        surface_->SwapBuffers();
        return;
    }
    const host::Size window = WindowSize();
    // The driver cannot make buffers for a window larger than it can draw, and llvmpipe
    // crashes after failing to. So such a window is shown nothing until it shrinks.
    if (window.width > largestWindow_.width || window.height > largestWindow_.height) {
        frameBegun_ = false;
        return;
    }
    const bool windowHasArea = window.width > 0 && window.height > 0;  // not minimised
    if (windowHasArea) {
        if (!drawingIntoWindow_) {
            GLuint windowFramebuffer = WindowFramebuffer();  // may create it, binding it
            glBindFramebuffer(GL_READ_FRAMEBUFFER, backBuffer_.framebuffer);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, windowFramebuffer);
            glBlitFramebuffer(0, 0, backBufferSize_.width, backBufferSize_.height, 0, 0,
                              window.width, window.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        SayWhereFramesGo();
    }
    surface_->SwapBuffers();
    frameBegun_ = false;
}

void GlBackend::SayWhereFramesGo() {
    if (!saysWhereFramesGo_ || shownIntoWindow_ == drawingIntoWindow_) return;
    shownIntoWindow_ = drawingIntoWindow_;
    std::fputs(drawingIntoWindow_ ? "3D device: frames drawn straight into the window\n"
                                  : "3D device: frames drawn off-screen and stretched onto the "
                                    "window\n",
               stderr);
}

bool GlBackend::ReadPresentedFrame(Image* image) {
    if (surface_->HasWindowFramebuffer()) return false;  // a real window is read from the screen
    if (!ContextUsable()) return false;  // nothing is shown while the context is lost
    const host::Size window = WindowSize();
    if (window.width <= 0 || window.height <= 0) {  // a window without area shows nothing
        *image = Image();
        return true;
    }
    if (!windowImage_.framebuffer) return false;  // nothing presented yet
    image->width = windowImage_.size.width;
    image->height = windowImage_.size.height;
    std::vector<uint8_t> rgba(static_cast<size_t>(image->width) * image->height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, windowImage_.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, image->width, image->height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    image->pixels.resize(static_cast<size_t>(image->width) * image->height);
    for (int y = 0; y < image->height; ++y) {
        const uint8_t* row = &rgba[static_cast<size_t>(image->height - 1 - y) * image->width * 4];
        for (int x = 0; x < image->width; ++x) {
            const uint8_t* p = row + x * 4;
            image->pixels[static_cast<size_t>(y) * image->width + x] =
                uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, CurrentTarget());
    return true;
}

}  // namespace gl
}  // namespace d3d8
