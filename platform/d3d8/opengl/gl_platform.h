// What differs for the OpenGL back end between OpenGL 3.3 core on the desktop and WebGL 2
// (OpenGL ES 3.0) in a page. The build takes gl_desktop.cpp or gl_webgl.cpp. The rest of the
// back end uses only what the two share, and its shaders only what GLSL 3.30 core and GLSL ES
// 3.00 share.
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

// Whether the current context has everything the back end uses; if not, *error says what it
// lacks. From then on, where the context reports errors, each one is counted for the tests.
bool HasEverythingUsed(std::string* error);

void ClearDepthTo(float z);

// Where a strip's indices come from. OpenGL reads them from the index buffer the program
// wrote. WebGL 2 refuses indices from a buffer already used for vertices, and a buffer's use
// is not known when it is made. So in WebGL 2 they come from the back end's own element
// buffers, made from the CPU copy.
extern const bool kReadsIndicesFromTheirBuffers;

// Polygon modes outline only the triangles of a culled wireframe that face the right way.
// WebGL 2 has none, so there a culled wireframe also shows the edges of its culled triangles.
extern const bool kHasPolygonModes;
// Outlines or fills triangles; does nothing without polygon modes.
void SetOutlined(bool outlined);

}  // namespace gl
}  // namespace d3d8
