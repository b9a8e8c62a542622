// The OpenGL back end's buffers and strips: buffers made, uploaded and deleted, and each strip
// drawn from them with the program its colours need and the vertex input it reads.
#include <algorithm>
#include <cstring>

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

uint32_t BufferTable::Add(UINT length) {
    auto slot = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.length; });
    if (slot == slots_.end()) slot = slots_.insert(slots_.end(), Slot());
    slot->length = length;
    return static_cast<uint32_t>(slot - slots_.begin()) + 1;
}

GLuint BufferTable::Held(uint32_t handle, const void* copy) {
    Slot& slot = slots_[handle - 1];
    if (!slot.name) {
        glGenBuffers(1, &slot.name);
        glBindBuffer(GL_ARRAY_BUFFER, slot.name);
        glBufferData(GL_ARRAY_BUFFER, slot.length, copy, GL_DYNAMIC_DRAW);
    }
    return slot.name;
}

void BufferTable::ForgetNames() {
    for (Slot& slot : slots_) slot.name = 0;
}

uint32_t GlBackend::CreateBuffer(UINT length) { return buffers_.Add(length); }

// GL runs commands in order, so draws issued before this keep the old contents. A buffer GL
// does not hold yet takes all of its copy when it is first drawn.
void GlBackend::UploadBuffer(uint32_t buffer, UINT offset, const uint8_t* data, UINT length) {
    const GLuint name = ContextUsable() ? buffers_.Name(buffer) : 0;
    if (!name) return;
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferSubData(GL_ARRAY_BUFFER, offset, length, data);
    if (fillModes_->Forget(name)) stripInput_.reset();
}

// A later buffer may get the same name, so the vertex array no longer says where a strip's
// input comes from.
void GlBackend::DestroyBuffer(uint32_t buffer) {
    GLuint name = ContextUsable() ? buffers_.Name(buffer) : 0;
    buffers_.Remove(buffer);
    if (!name) return;
    glDeleteBuffers(1, &name);
    if (stripInput_ && stripInput_->Uses(name)) stripInput_.reset();
    if (fillModes_->Forget(name)) stripInput_.reset();
}

// Without a depth buffer of the device's own there is no depth test, whatever the window has.
void GlBackend::DrawStrip(const StripDraw& strip) {
    if (!BeginFrame()) return;
    StripDraw draw = strip;  // naming its buffers as GL does, for the fill modes
    draw.vertexBuffer = buffers_.Held(strip.vertexBuffer, strip.vertices);
    draw.indexBuffer = buffers_.Held(strip.indexBuffer, strip.indices);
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
