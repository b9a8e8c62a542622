// The OpenGL back end inside: the device drawn by OpenGL 3.3 core, or by WebGL 2 in a page. The
// original API's conventions are converted once, in the strip shader: row-vector matrices,
// clip depth 0..w, pixel centres on integer coordinates, a top-left origin.
//
// So that nothing is copied, a frame is drawn straight into the window while the window's
// drawable has the back buffer's size and a depth buffer of at least the back buffer's 16
// bits. At another size it is drawn into a back buffer of its own (a framebuffer object with a
// 16-bit depth buffer, made when first needed), which Present stretches onto the window.
// Headless, the window itself is a framebuffer object.
//
// A draw sends GL only what changed since the last one: the program and the vertex array in
// use, the uniforms, the fixed-function states and where the strips' vertex input comes from
// are remembered, and the text atlas is uploaded only when its content has changed. A strip
// whose vertices all carry one colour is drawn by a program that interpolates none. A
// wireframe is drawn as a list of its edges, each once, not as outlined triangles.
//
// A browser may take the context away and give it back without any of its objects. Nothing is
// sent to GL while it is lost; once it is back every GL object is made again, from what the
// device holds, and every record of what GL was sent starts empty. So GL objects are made in
// few places: the programs, the vertex arrays and the text atlas in MakeGlObjects,
// framebuffers when a frame first needs them, buffers from the front end's CPU copies when a
// strip first draws them, and element lists from the index buffers' CPU copies as strips are
// drawn. The front end holds its buffers by handles that outlive their GL names.
//
// One class, its work split by file: gl_backend.cpp makes and ends the back end and its GL
// objects; gl_target.cpp chooses each frame's target, clears it, presents it and reads it
// back; gl_programs.cpp compiles the programs and sends them state; gl_strips.cpp keeps the
// buffers and draws strips, from the element lists of gl_elements.cpp where they need them;
// gl_text.cpp draws text; gl_desktop.cpp or gl_webgl.cpp, as the build takes, is what differs
// between the desktop and WebGL 2.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "d3d8/backend.h"
#include "d3d8/opengl/gl_platform.h"
#include "host/host.h"

namespace d3d8 {
namespace gl {

// Colour and depth renderbuffers behind a framebuffer object.
struct Framebuffer {
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depth = 0;  // none without a depth buffer
    host::Size size;

    void Create(host::Size newSize, bool withDepth);
    void Destroy();
};

GLuint LinkProgram(const char* vertexSource, const char* fragmentSource, std::string* error);

// A strip program and the uniforms it was last sent.
class StripProgram {
public:
    // Interpolating each vertex's colour across a primitive, or taking one for all of it.
    bool Link(bool flatColour, host::Size backBuffer, std::string* error);
    void Delete() { glDeleteProgram(program_); }
    GLuint name() const { return program_; }
    // Sends what differs from what it was last sent; the program is in use.
    void SetUniforms(const DrawState& state);

private:
    GLuint program_ = 0;
    GLint worldViewProj_ = -1, lighting_ = -1, stage_ = -1;
    std::optional<DrawState> sent_;
};

// The text program, its vertex stream and its atlas, which stays bound to texture unit 0.
class TextPipeline {
public:
    bool Make(host::Size backBuffer, std::string* error);
    void Delete();
    GLuint program() const { return program_; }
    GLuint vertexArray() const { return vertexArray_; }
    // The atlas, unless it holds that content already, and the quads' vertices.
    void Upload(const TextDraw& draw);
    // The program is in use.
    void SetColour(D3DCOLOR colour);

private:
    GLuint program_ = 0;
    GLuint vertexArray_ = 0;
    GLuint vertices_ = 0;
    GLuint atlas_ = 0;
    GLint colour_ = -1;
    std::optional<uint64_t> atlasVersion_;  // none before the first upload
    std::optional<D3DCOLOR> sentColour_;
    std::vector<float> scratch_;
};

// What a strip's draw call reads: its primitives, from which buffer of indices, how many, from
// which byte.
struct StripElements {
    GLenum mode;
    GLuint indexBuffer;
    GLsizei count;
    uintptr_t offset;
};

// Each edge of a strip's triangles once, as a line list.
std::vector<uint16_t> StripEdges(const uint16_t* strip, UINT count);

// Element buffers of the back end's own, made from an index buffer's CPU copy once for each
// range drawn, and kept until that buffer changes.
class ElementLists {
public:
    enum class Kind { Edges, Strip };  // the strip's edges as lines, or its indices as they are
    struct List {
        GLuint indexBuffer;
        UINT startIndex, indexCount;
        Kind kind;
        GLuint elements;
        GLsizei count;
    };

    const List* Find(const StripDraw& draw, Kind kind) const;
    // The vertex array bound holds it as its element array from then on.
    const List& Make(const StripDraw& draw, Kind kind);
    // Forgets what was made from the index buffer, which has changed or is gone; true when
    // that deleted buffers, whose names GL may give out again.
    bool Forget(GLuint indexBuffer);
    void Delete();

private:
    std::vector<List> lists_;
};

// The fixed-function states a draw is made with.
struct FixedFunctionState {
    bool depthTest;  // less-or-equal, with depth writes
    D3DCULL cull;
    bool outlined;  // in polygon mode

    bool operator==(const FixedFunctionState& o) const {
        return depthTest == o.depthTest && cull == o.cull && outlined == o.outlined;
    }
    bool operator!=(const FixedFunctionState& o) const { return !(*this == o); }
};

// The front end's buffers by their handles, the first 1. GL holds a buffer from the first
// strip that draws it, made from the front end's copy, until the context is lost.
class BufferTable {
public:
    uint32_t Add(UINT length);
    void Remove(uint32_t handle) { slots_[handle - 1] = Slot(); }
    // Zero while GL does not hold it.
    GLuint Name(uint32_t handle) const { return slots_[handle - 1].name; }
    // GL's name for it, made from the copy of its whole length first if need be.
    GLuint Held(uint32_t handle, const void* copy);
    // The context that held them is gone.
    void ForgetNames();

private:
    struct Slot {
        UINT length = 0;  // free at 0: no buffer is empty
        GLuint name = 0;
    };
    std::vector<Slot> slots_;
};

// Where a strip's vertices and indices come from, as the strips' vertex array holds it. The
// base vertex offsets the attribute pointers, as WebGL 2 has no draw with a base vertex.
struct VertexInput {
    GLuint vertexBuffer;
    GLuint indexBuffer;
    UINT stride;
    int diffuseOffset;
    UINT baseVertex;

    bool operator==(const VertexInput& o) const {
        return vertexBuffer == o.vertexBuffer && indexBuffer == o.indexBuffer &&
               stride == o.stride && diffuseOffset == o.diffuseOffset &&
               baseVertex == o.baseVertex;
    }
    bool operator!=(const VertexInput& o) const { return !(*this == o); }
    bool Uses(GLuint buffer) const { return vertexBuffer == buffer || indexBuffer == buffer; }
};

class GlBackend final : public Backend {
public:
    // When the setting chose the device, it says on standard error which way its frames take
    // to the window, each time that changes.
    GlBackend(std::unique_ptr<host::GlSurface> surface, host::Size backBuffer, bool depthBuffer,
              bool saysWhereFramesGo);
    ~GlBackend() override;
    // The machine's choice takes only a renderer that is not a rasteriser on the CPU.
    bool Init(Asked asked, Refusal* refusal);

    uint32_t CreateBuffer(UINT length) override;
    void UploadBuffer(uint32_t buffer, UINT offset, const uint8_t* data, UINT length) override;
    void DestroyBuffer(uint32_t buffer) override;
    void Clear(bool target, bool depth, D3DCOLOR colour, float z) override;
    void DrawStrip(const StripDraw& draw) override;
    void DrawText(const TextDraw& draw) override;
    void Present() override;
    bool ReadPresentedFrame(Image* image) override;

private:
    // ---- Making and ending (gl_backend.cpp) -------------------------------------------------
    bool MakeGlObjects(std::string* error);
    void DeleteGlObjects();
    // False while the context is lost; once it is back, true when every GL object has been
    // made again. It makes the context current: another device's may have been since this
    // device last drew.
    bool ContextUsable();
    void ForgetGlObjects();

    // ---- The frame's target (gl_target.cpp) -------------------------------------------------
    host::Size WindowSize() const { return surface_->DrawableSize(); }
    bool WindowHasBackBufferSize() const;
    GLuint WindowFramebuffer();
    GLuint OffScreenBackBuffer();
    GLuint CurrentTarget() const;
    // False when there is no frame to draw, as while the context is lost.
    bool BeginFrame();
    void SayWhereFramesGo();

    // ---- State sent on change (gl_programs.cpp) ---------------------------------------------
    void UseProgram(GLuint program);
    void BindVertexArray(GLuint vertexArray);
    void SetFixedFunction(const FixedFunctionState& state);

    // ---- Strips (gl_strips.cpp) ---------------------------------------------------------------
    StripElements ElementsOf(const StripDraw& draw, bool outlined);
    const ElementLists::List& ListOf(const StripDraw& draw, ElementLists::Kind kind);

    std::unique_ptr<host::GlSurface> surface_;
    const host::Size backBufferSize_;
    const bool depthBuffer_;
    const bool saysWhereFramesGo_;
    host::Size largestWindow_;
    bool windowHasDepthEnough_ = false;
    ElementLists elementLists_;
    Framebuffer backBuffer_;   // none until a frame is drawn off-screen
    Framebuffer windowImage_;  // headless only
    StripProgram smoothStrips_;
    StripProgram flatStrips_;
    TextPipeline text_;
    BufferTable buffers_;
    GLuint stripVertexArray_ = 0;
    GLuint currentProgram_ = 0;
    GLuint currentVertexArray_ = 0;
    std::optional<FixedFunctionState> fixedState_;  // none before the first draw
    std::optional<VertexInput> stripInput_;         // none until a strip binds its buffers
    bool glReady_ = false;
    bool frameBegun_ = false;
    bool drawingIntoWindow_ = false;
    std::optional<bool> shownIntoWindow_;  // the way the last frame shown took
};

}  // namespace gl
}  // namespace d3d8
