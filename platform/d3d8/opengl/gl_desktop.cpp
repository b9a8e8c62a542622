// The OpenGL 3.3 core side of what differs from WebGL 2: the shading language's version, the
// depth clear, indices read from their buffers, polygon modes, and errors counted through the
// debug output.
#include <cstdio>

#include "d3d8/opengl/gl_platform.h"
#include "seam.h"

namespace d3d8 {
namespace gl {
namespace {

// Every error GL reports is counted for the tests, and the first one is printed.
void GLAPIENTRY OnDebugMessage(GLenum, GLenum type, GLuint, GLenum, GLsizei,
                               const GLchar* message, const void*) {
    if (type != GL_DEBUG_TYPE_ERROR) return;
    if (seam::g_glErrors++ == 0) std::fprintf(stderr, "OpenGL error: %s\n", message);
}

void CountErrors() {
    if (!epoxy_has_gl_extension("GL_KHR_debug")) return;
    glEnable(GL_DEBUG_OUTPUT);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    glDebugMessageCallback(OnDebugMessage, nullptr);
}

}  // namespace

const char kGlslVersion[] = "#version 330 core\n";

bool HasEverythingUsed(std::string* error) {
    if (epoxy_gl_version() < 33) {
        *error = "OpenGL 3.3 is needed";
        return false;
    }
    CountErrors();
    return true;
}

void ClearDepthTo(float z) { glClearDepth(z); }  // OpenGL 3.3 core has no glClearDepthf

const bool kReadsIndicesFromTheirBuffers = true;
const bool kHasPolygonModes = true;

void SetOutlined(bool outlined) { glPolygonMode(GL_FRONT_AND_BACK, outlined ? GL_LINE : GL_FILL); }

}  // namespace gl
}  // namespace d3d8
