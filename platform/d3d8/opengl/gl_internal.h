// Inside the OpenGL back end: the device drawn by OpenGL 3.3 core, or by WebGL 2 in a page.
// The original API's conventions are converted in one place, the strip shader: row-vector
// matrices, clip depth 0..w, pixel centres on integer coordinates, a top-left origin.
//
// To avoid a copy, a frame is drawn straight into the window when the window's drawable has
// the back buffer's size and a depth buffer of at least 16 bits. Otherwise it is drawn into a
// back buffer of its own (a framebuffer object with a 16-bit depth buffer, made when first
// needed), and Present stretches that onto the window. Headless, the window itself is a
// framebuffer object.
//
// A draw sends GL only what changed since the last one. The back end remembers the program and
// the vertex array in use, the uniforms, the fixed-function states and where the strips'
// vertex input comes from. The text atlas is uploaded only when its contents change. A strip
// whose vertices all have one colour is drawn by a program that interpolates no colour. A
// wireframe is drawn as a list of its edges, each edge once, not as outlined triangles.
//
// A browser may take the context away and give it back with none of its objects. Nothing is
// sent to GL while the context is lost. Once it is back, every GL object is made again from
// what the device holds, and every record of what GL was sent starts empty. That is why GL
// objects are made in only a few places:
//   - the programs, the vertex arrays and the text atlas in MakeGlObjects;
//   - framebuffers when a frame first needs them;
//   - buffers from the front end's CPU copies when a strip first draws them;
//   - element lists from the index buffers' CPU copies as strips are drawn.
// The front end names its buffers by handles, which outlive their GL names.
//
// One class, its work split by file:
//   - gl_backend.cpp makes and ends the back end and its GL objects;
//   - gl_target.cpp picks each frame's target, clears it, presents it and reads it back;
//   - gl_programs.cpp compiles the programs and sends them state;
//   - gl_strips.cpp keeps the buffers and draws strips, with gl_elements.cpp's element lists
//     where they are needed;
//   - gl_text.cpp draws text;
//   - gl_desktop.cpp or gl_webgl.cpp, whichever the build takes, holds what differs between
//     the desktop and WebGL 2.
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

// A packed colour's channels as GL takes them, each from 0 to 1.
struct Rgba {
    float r, g, b, a;
};
inline Rgba ChannelsOf(D3DCOLOR colour) {
    return {((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
            (colour & 0xFF) / 255.0f, (colour >> 24) / 255.0f};
}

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
    // flatColour: one colour for each whole primitive; otherwise each vertex's colour is
    // interpolated across it.
    bool Link(bool flatColour, host::Size backBuffer, std::string* error);
    void Delete() { glDeleteProgram(program_); }
    GLuint name() const { return program_; }
    // Sends only what differs from what it was last sent. The program must be in use.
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
    // Uploads the quads' vertices, and the atlas unless it holds those contents already.
    void Upload(const TextDraw& draw);
    // The program must be in use.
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

// What a strip's draw call reads: the primitive type, the index buffer, the number of indices
// and the byte offset of the first.
struct StripElements {
    GLenum mode;
    GLuint indexBuffer;
    GLsizei count;
    uintptr_t offset;
};

// Each edge of a strip's triangles once, as a line list.
std::vector<uint16_t> StripEdges(const uint16_t* strip, UINT count);

// The back end's own element buffers, made from an index buffer's CPU copy: one for each range
// drawn, kept until that index buffer changes.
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
    // From then on the bound vertex array holds it as its element array.
    const List& Make(const StripDraw& draw, Kind kind);
    // Forgets the lists made from an index buffer that has changed or is gone. True when that
    // deleted buffers: GL may hand out their names again.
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
};

// The front end's buffers, by handle; the first handle is 1. GL gets a buffer, made from the
// front end's copy, when a strip first draws it, and holds it until the context is lost.
class BufferTable {
public:
    uint32_t Add(UINT length);
    void Remove(uint32_t handle) { slots_[handle - 1] = Slot(); }
    // Zero while GL does not hold it.
    GLuint Name(uint32_t handle) const { return slots_[handle - 1].name; }
    // GL's name for it. If GL does not hold it yet, it is made first from the whole copy.
    GLuint Held(uint32_t handle, const void* copy);
    // Called when the context that held the buffers is gone.
    void ForgetNames();

private:
    struct Slot {
        UINT length = 0;  // 0 marks a free slot: no buffer is empty
        GLuint name = 0;
    };
    std::vector<Slot> slots_;
};

// Where a strip's vertices and indices come from, as set in the strips' vertex array. The base
// vertex shifts the attribute pointers, since WebGL 2 has no draw call with a base vertex.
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
    // When MOUSEPICKING_DEVICE chose the device, the back end says on standard error how its
    // frames reach the window, each time that changes.
    GlBackend(std::unique_ptr<host::GlSurface> surface, host::Size backBuffer, bool depthBuffer,
              bool saysWhereFramesGo);
    ~GlBackend() override;
    // When the machine chooses, a renderer that draws on the CPU is refused.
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
    // False while the context is lost. Once it is back, true when every GL object has been
    // made again. It makes the context current, since another device's context may have been
    // current since this device last drew.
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
    std::optional<bool> shownIntoWindow_;  // how the last frame shown reached the window
};

}  // namespace gl
}  // namespace d3d8
