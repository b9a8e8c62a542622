// The OpenGL back end's buffers and strips: buffers made, uploaded and deleted, and each strip
// drawn from them with the program its colours need and the vertex input it reads.
#include <cstring>
#include <vector>

#include "d3d8/opengl/gl_internal.h"
#include "seam.h"

namespace d3d8 {
namespace gl {
namespace {

// True when every vertex the strip may read, the last one too, carries the same packed colour.
bool HasOneColour(const StripDraw& draw) {
    if (draw.diffuseOffset < 0 || draw.numVertices == 0) return true;  // opaque white
    const uint8_t* const first = draw.vertices +
                                 (size_t(draw.baseVertex) + draw.minIndex) * draw.stride +
                                 draw.diffuseOffset;
    for (UINT i = 1; i < draw.numVertices; ++i) {
        if (std::memcmp(first + size_t(i) * draw.stride, first, 4) != 0) return false;
    }
    return true;
}

void BindVertexInput(const VertexInput& input) {
    const uintptr_t first = uintptr_t(input.baseVertex) * input.stride;
    glBindBuffer(GL_ARRAY_BUFFER, input.vertexBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, input.stride,
                          reinterpret_cast<const void*>(first));
    if (input.diffuseOffset >= 0) {
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, input.stride,
                              reinterpret_cast<const void*>(first + input.diffuseOffset));
    } else {
        glDisableVertexAttribArray(1);
        glVertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, input.indexBuffer);
    ++seam::g_glSent.vertexInputs;
}

}  // namespace

uint32_t GlBackend::CreateBuffer(UINT length) {
    MakeCurrent();
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const std::vector<uint8_t> zeros(length);
    glBufferData(GL_ARRAY_BUFFER, length, zeros.data(), GL_DYNAMIC_DRAW);
    return buffer;
}

// GL runs commands in order, so draws issued before this keep the old contents.
void GlBackend::UploadBuffer(uint32_t buffer, UINT offset, const uint8_t* data, UINT length) {
    MakeCurrent();
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferSubData(GL_ARRAY_BUFFER, offset, length, data);
    if (fillModes_->Forget(buffer)) stripInput_.reset();
}

// A later buffer may get the same name, so the vertex array no longer says where a strip's
// input comes from.
void GlBackend::DestroyBuffer(uint32_t buffer) {
    MakeCurrent();
    GLuint name = buffer;
    glDeleteBuffers(1, &name);
    if (stripInput_ && stripInput_->Uses(name)) stripInput_.reset();
    if (fillModes_->Forget(name)) stripInput_.reset();
}

// Without a depth buffer of the device's own there is no depth test, whatever the window has.
void GlBackend::DrawStrip(const StripDraw& draw) {
    BeginFrame();
    const bool flat = HasOneColour(draw);
    StripProgram& program = flat ? flatStrips_ : smoothStrips_;
    seam::g_glSent.flatStrips += flat;
    UseProgram(program.name());
    program.SetUniforms(draw.state);
    SetFixedFunction({draw.state.depthTest && depthBuffer_, draw.state.cull, draw.state.fill});
    const StripElements elements = fillModes_->ElementsOf(draw);
    glBindVertexArray(stripVertexArray_);
    const VertexInput input{draw.vertexBuffer, elements.indexBuffer, draw.stride,
                            draw.diffuseOffset, draw.baseVertex};
    if (stripInput_ != input) {
        BindVertexInput(input);
        stripInput_ = input;
    }
    glDrawElements(elements.mode, elements.count, GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(elements.offset));
}

}  // namespace gl
}  // namespace d3d8
