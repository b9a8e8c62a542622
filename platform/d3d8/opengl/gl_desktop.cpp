// The OpenGL 3.3 core side of what differs from WebGL 2: the shading language's version, the
// depth clear, polygon modes, and errors counted through the debug output.
#include <cstdio>

#include "d3d8/opengl/gl_platform.h"
#include "seam.h"

namespace d3d8 {
namespace gl {
namespace {

// Every error GL reports is counted for the tests, and the first one is said.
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

// A strip as the program gave it: the polygon mode draws its outline or its vertices.
class PolygonModes final : public FillModes {
public:
    void Set(D3DFILLMODE fill) override {
        glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_WIREFRAME ? GL_LINE
                                         : fill == D3DFILL_POINT   ? GL_POINT
                                                                   : GL_FILL);
    }

    StripElements ElementsOf(const StripDraw& draw) override {
        return {GL_TRIANGLE_STRIP, draw.indexBuffer, static_cast<GLsizei>(draw.indexCount),
                uintptr_t(draw.startIndex) * 2};
    }

    bool Forget(GLuint) override { return false; }
    void Delete() override {}
};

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

std::unique_ptr<FillModes> CreateFillModes() { return std::make_unique<PolygonModes>(); }

}  // namespace gl
}  // namespace d3d8
