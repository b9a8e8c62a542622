// The WebGL 2 side of what differs from OpenGL 3.3 core: the shading language's version and
// precisions, the depth clear, indices from the back end's own element buffers, and no polygon
// modes.
#include "d3d8/opengl/gl_platform.h"

namespace d3d8 {
namespace gl {

const char kGlslVersion[] = "#version 300 es\nprecision highp float;\nprecision highp sampler2D;\n";

// A WebGL 2 context has everything of OpenGL ES 3.0 that the back end uses. The browser's
// console shows its errors.
bool HasEverythingUsed(std::string*) { return true; }

void ClearDepthTo(float z) { glClearDepthf(z); }

const bool kReadsIndicesFromTheirBuffers = false;
const bool kHasPolygonModes = false;

void SetOutlined(bool) {}

}  // namespace gl
}  // namespace d3d8
