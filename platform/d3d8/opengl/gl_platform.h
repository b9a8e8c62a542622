// What differs between OpenGL 3.3 core on the desktop and WebGL 2 (OpenGL ES 3.0) in a page,
// for the OpenGL back end: the build takes gl_desktop.cpp or gl_webgl.cpp. The rest of the back
// end is written in what the two share, its shaders in what GLSL 3.30 core and GLSL ES 3.00
// share.
#pragma once

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

#include <cstdint>
#include <memory>
#include <string>

#include "d3d8/backend.h"

namespace d3d8 {
namespace gl {

// The first lines of every shader.
extern const char kGlslVersion[];

// Whether the current context has everything the back end uses; if not, what it lacks. From
// then on every error the context reports is counted for the tests, where it reports them.
bool HasEverythingUsed(std::string* error);

void ClearDepthTo(float z);

// What a strip's draw call reads: its primitives, from which buffer of indices, how many, from
// which byte.
struct StripElements {
    GLenum mode;
    GLuint indexBuffer;
    GLsizei count;
    uintptr_t offset;
};

// How a strip is drawn in its fill mode. OpenGL draws the strip as the program gave it, in a
// polygon mode. WebGL 2 has no polygon modes, and never takes indices from a buffer it has
// taken for vertices: there the indices come from element buffers of the back end's own, made
// from the CPU copy once for each range of an index buffer drawn (every edge once as a line
// list, for a wireframe; the strip's own indices as points or triangles) and kept until that
// buffer changes.
class FillModes {
public:
    virtual ~FillModes() = default;
    // The GL state the fill mode needs; text is drawn solid.
    virtual void Set(D3DFILLMODE fill) = 0;
    virtual StripElements ElementsOf(const StripDraw& draw) = 0;
    // Forgets what was made from the index buffer, which has changed or is gone; true when
    // that deleted buffers, whose names GL may give out again.
    virtual bool Forget(GLuint indexBuffer) = 0;
    // Deletes every GL object it made.
    virtual void Delete() = 0;
};

std::unique_ptr<FillModes> CreateFillModes();

}  // namespace gl
}  // namespace d3d8
