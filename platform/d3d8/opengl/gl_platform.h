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

#include <string>

namespace d3d8 {
namespace gl {

// The first lines of every shader.
extern const char kGlslVersion[];

// Whether the current context has everything the back end uses; if not, what it lacks. From
// then on every error the context reports is counted for the tests, where it reports them.
bool HasEverythingUsed(std::string* error);

void ClearDepthTo(float z);

// Where a strip's indices come from. OpenGL reads them from the index buffer the program
// wrote. WebGL 2 never takes indices from a buffer it has taken for vertices, and a buffer's
// use is not known when it is made: there they come from element buffers of the back end's
// own, made from the CPU copy.
extern const bool kReadsIndicesFromTheirBuffers;

// Polygon modes, which outline a culled wireframe's triangles that face the right way. WebGL 2
// has none: there a culled wireframe shows the edges of its culled triangles too.
extern const bool kHasPolygonModes;
// Triangles outlined, or filled; nothing without polygon modes.
void SetOutlined(bool outlined);

}  // namespace gl
}  // namespace d3d8
