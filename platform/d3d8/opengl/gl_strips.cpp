// The OpenGL back end's buffers and strips: it makes, uploads and deletes buffers, and draws
// each strip from them with the program its colours need and the vertex input it reads.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "d3d8/opengl/gl_internal.h"
#include "seam.h"

namespace d3d8 {
namespace gl {
namespace {

// True when every vertex the strip may read, including the last, has the same packed colour.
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

// A driver may clip a line starting from its end outside the view. When that end lies
// thousands of times farther out than the view is wide, rounding can lose the line (Mesa then
// draws nothing). A triangle is clipped whole, so it keeps its edges. True when a vertex the
// strip may read lies that far out, or is not finite.
bool ReachesFarOutside(const StripDraw& draw) {
    // In units of w. Up to this far out, rounding moves a clipped end by at most 1/16000 of
    // the view.
    const float kFar = 1024.0f;
    const D3DMATRIX& m = draw.state.worldViewProj;
    const uint8_t* const first =
        draw.vertices + (size_t(draw.baseVertex) + draw.minIndex) * draw.stride;
    for (UINT i = 0; i < draw.numVertices; ++i) {
        float p[3];
        std::memcpy(p, first + size_t(i) * draw.stride, sizeof p);
        auto clip = [&](int c) {
            return p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + m.m[3][c];
        };
        const float reach = kFar * std::fabs(clip(3));
        if (!(std::fabs(clip(0)) <= reach && std::fabs(clip(1)) <= reach)) return true;
    }
    return false;
}

// Which wireframes are outlined in polygon mode, where GL has it: those whose edges depend on
// each triangle's facing (culled ones), and those that reach far outside the view.
bool Outlined(const StripDraw& draw) {
    return kHasPolygonModes && draw.state.fill == D3DFILL_WIREFRAME &&
           (draw.state.cull != D3DCULL_NONE || ReachesFarOutside(draw));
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

// GL runs commands in order, so draws issued before this keep the old contents. A buffer that
// GL does not hold yet gets its whole copy when it is first drawn.
void GlBackend::UploadBuffer(uint32_t buffer, UINT offset, const uint8_t* data, UINT length) {
    const GLuint name = ContextUsable() ? buffers_.Name(buffer) : 0;
    if (!name) return;
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferSubData(GL_ARRAY_BUFFER, offset, length, data);
    if (elementLists_.Forget(name)) stripInput_.reset();
}

// A later buffer may get the same name, so the record of the strips' vertex input is dropped.
void GlBackend::DestroyBuffer(uint32_t buffer) {
    GLuint name = ContextUsable() ? buffers_.Name(buffer) : 0;
    buffers_.Remove(buffer);
    if (!name) return;
    glDeleteBuffers(1, &name);
    if (stripInput_ && stripInput_->Uses(name)) stripInput_.reset();
    if (elementLists_.Forget(name)) stripInput_.reset();
}

// Making a list binds it to the strips' vertex array, so the record of the strips' vertex
// input is dropped.
const ElementLists::List& GlBackend::ListOf(const StripDraw& draw, ElementLists::Kind kind) {
    if (const ElementLists::List* known = elementLists_.Find(draw, kind)) return *known;
    stripInput_.reset();
    return elementLists_.Make(draw, kind);
}

// A wireframe that is not outlined is drawn as the list of its edges, each edge once. Outlining
// each triangle in polygon mode draws every shared edge twice, and many drivers take a slow
// path for it. Points and triangles use the strip's own indices.
StripElements GlBackend::ElementsOf(const StripDraw& draw, bool outlined) {
    if (draw.state.fill == D3DFILL_WIREFRAME && !outlined) {
        ++seam::g_glSent.edgeLists;
        const ElementLists::List& edges = ListOf(draw, ElementLists::Kind::Edges);
        return {GL_LINES, edges.elements, edges.count, 0};
    }
    const GLenum mode = draw.state.fill == D3DFILL_POINT ? GL_POINTS : GL_TRIANGLE_STRIP;
    if (kReadsIndicesFromTheirBuffers) {
        return {mode, draw.indexBuffer, static_cast<GLsizei>(draw.indexCount),
                uintptr_t(draw.startIndex) * 2};
    }
    const ElementLists::List& copy = ListOf(draw, ElementLists::Kind::Strip);
    return {mode, copy.elements, copy.count, 0};
}

// Without a depth buffer of the device's own there is no depth test, whatever the window has.
void GlBackend::DrawStrip(const StripDraw& strip) {
    if (!BeginFrame()) return;
    StripDraw draw = strip;  // with the buffers' GL names, for the element lists
    draw.vertexBuffer = buffers_.Held(strip.vertexBuffer, strip.vertices);
    draw.indexBuffer = buffers_.Held(strip.indexBuffer, strip.indices);
    const bool flat = HasOneColour(draw);
    StripProgram& program = flat ? flatStrips_ : smoothStrips_;
    seam::g_glSent.flatStrips += flat;
    UseProgram(program.name());
    program.SetUniforms(draw.state);
    const bool outlined = Outlined(draw);
    SetFixedFunction({draw.state.depthTest && depthBuffer_, draw.state.cull, outlined});
    BindVertexArray(stripVertexArray_);
    const StripElements elements = ElementsOf(draw, outlined);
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
