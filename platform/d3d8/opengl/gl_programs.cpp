// The OpenGL back end's programs and the state they draw with. It compiles and links the
// shaders, and sends the strip programs' uniforms, the program and vertex array in use and
// the fixed-function states. Each is sent only when it differs from what GL holds.
#include <cstring>

#include "d3d8/opengl/gl_internal.h"
#include "seam.h"

namespace d3d8 {
namespace gl {
namespace {

// The strip shaders are compiled twice: once with the colour interpolated across each
// primitive, and once flat. The flat one is for strips whose vertices all have one colour, so
// no colour is interpolated for each fragment. The point size matters only to WebGL 2's points.
const char* const kStripVertexShader = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_diffuse;
uniform mat4 u_worldViewProj;
uniform vec2 u_pixelCentreShift;
uniform bool u_lighting;
uniform ivec3 u_stage;  // operation, argument 1 is diffuse, argument 2 is diffuse
COLOUR out vec4 v_colour;
void main() {
    vec4 p = u_worldViewProj * vec4(a_position, 1.0);
    p.xy += u_pixelCentreShift * p.w;
    p.z = 2.0 * p.z - p.w;
    gl_Position = p;
    gl_PointSize = 1.0;
    // A packed colour's bytes are blue, green, red, alpha.
    vec4 diffuse = u_lighting ? vec4(0.0, 0.0, 0.0, a_diffuse.a) : a_diffuse.bgra;
    vec4 arg1 = u_stage.y != 0 ? diffuse : vec4(1.0);
    vec4 arg2 = u_stage.z != 0 ? diffuse : vec4(1.0);
    v_colour = u_stage.x == 0 ? arg1 : (u_stage.x == 1 ? arg2 : arg1 * arg2);
}
)";

const char* const kStripFragmentShader = R"(
COLOUR in vec4 v_colour;
out vec4 o_colour;
void main() {
    o_colour = v_colour;
}
)";

std::string StripShader(const char* body, bool flatColour) {
    return std::string("#define COLOUR ") + (flatColour ? "flat" : "smooth") + body;
}

// Half a pixel moves the original's pixel centres onto GL's. That leaves centres that lie
// exactly on a horizontal edge. GL counts rows upwards, so it gives such a centre to the
// triangle whose bottom edge it lies on; the original gives it to the one whose top edge it
// lies on. Lifting the picture by a sliver of a pixel, more than the rasteriser's sub-pixel
// step, gives it to the same triangle as the original.
const float kTopEdgeBias = 1.0f / 64.0f;

GLuint CompileShader(GLenum type, const char* source, std::string* error) {
    GLuint shader = glCreateShader(type);
    const char* const sources[] = {kGlslVersion, source};
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        *error = std::string("shader does not compile: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool SameStage(const StageColour& a, const StageColour& b) {
    return a.op == b.op && a.arg1IsDiffuse == b.arg1IsDiffuse && a.arg2IsDiffuse == b.arg2IsDiffuse;
}

}  // namespace

GLuint LinkProgram(const char* vertexSource, const char* fragmentSource, std::string* error) {
    GLuint vertex = CompileShader(GL_VERTEX_SHADER, vertexSource, error);
    GLuint fragment = vertex ? CompileShader(GL_FRAGMENT_SHADER, fragmentSource, error) : 0;
    if (!fragment) {
        if (vertex) glDeleteShader(vertex);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        *error = "shader program does not link";
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

bool StripProgram::Link(bool flatColour, host::Size backBuffer, std::string* error) {
    program_ = LinkProgram(StripShader(kStripVertexShader, flatColour).c_str(),
                           StripShader(kStripFragmentShader, flatColour).c_str(), error);
    if (!program_) return false;
    worldViewProj_ = glGetUniformLocation(program_, "u_worldViewProj");
    lighting_ = glGetUniformLocation(program_, "u_lighting");
    stage_ = glGetUniformLocation(program_, "u_stage");
    glUseProgram(program_);
    glUniform2f(glGetUniformLocation(program_, "u_pixelCentreShift"), 1.0f / backBuffer.width,
                (-1.0f + 2.0f * kTopEdgeBias) / backBuffer.height);
    return true;
}

void StripProgram::SetUniforms(const DrawState& state) {
    if (!sent_ || std::memcmp(&state.worldViewProj, &sent_->worldViewProj,
                              sizeof state.worldViewProj) != 0) {
        glUniformMatrix4fv(worldViewProj_, 1, GL_FALSE, &state.worldViewProj.m[0][0]);
        ++seam::g_glSent.uniforms;
    }
    if (!sent_ || state.lighting != sent_->lighting) {
        glUniform1i(lighting_, state.lighting);
        ++seam::g_glSent.uniforms;
    }
    if (!sent_ || !SameStage(state.stage, sent_->stage)) {
        glUniform3i(stage_, static_cast<int>(state.stage.op), state.stage.arg1IsDiffuse,
                    state.stage.arg2IsDiffuse);
        ++seam::g_glSent.uniforms;
    }
    sent_ = state;
}

void GlBackend::UseProgram(GLuint program) {
    if (program == currentProgram_) return;
    glUseProgram(program);
    currentProgram_ = program;
    ++seam::g_glSent.programs;
}

void GlBackend::BindVertexArray(GLuint vertexArray) {
    if (vertexArray == currentVertexArray_) return;
    glBindVertexArray(vertexArray);
    currentVertexArray_ = vertexArray;
    ++seam::g_glSent.vertexArrays;
}

void GlBackend::SetFixedFunction(const FixedFunctionState& state) {
    if (fixedState_ == state) return;
    fixedState_ = state;
    ++seam::g_glSent.fixedStates;
    if (state.depthTest) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    // The original's front faces are clockwise on the screen. GL's window has y up but does
    // not mirror the picture, so a winding in GL is the winding seen on the screen.
    if (state.cull == D3DCULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glCullFace(state.cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
    }
    SetOutlined(state.outlined);
}

}  // namespace gl
}  // namespace d3d8
