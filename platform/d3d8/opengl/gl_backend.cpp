// The OpenGL 3.3 core back end, and the same on WebGL 2 (OpenGL ES 3.0) in a browser. The back
// buffer is a framebuffer object with a 16-bit depth buffer, sized at creation; Present
// stretches it onto the window. While the window's drawable still has the back buffer's size
// (and a 16-bit depth buffer), frames are drawn straight into the window instead, which saves
// the blit. The original API's conventions are converted here once: row-vector matrices, clip
// depth 0..w, pixel centres on integer coordinates, a top-left origin. On a rasteriser on the
// CPU (Mesa's llvmpipe) each strip is handed to its threads at once, and a strip drawn exactly
// as before is composited from a layer it was drawn into.
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "d3d8/opengl/gl_backend.h"
#include "seam.h"

namespace d3d8 {
namespace {

// What differs between OpenGL 3.3 core and WebGL 2. The shaders are written in what GLSL 3.30
// core and GLSL ES 3.00 share.
#ifdef __EMSCRIPTEN__
const char kGlslVersion[] = "#version 300 es\nprecision highp float;\nprecision highp sampler2D;\n";

// A WebGL 2 context has all of OpenGL ES 3.0 that the back end uses; the browser's console
// tells its errors.
bool HasEverythingUsed(std::string*) { return true; }

void ClearDepthTo(float z) { glClearDepthf(z); }
#else
const char kGlslVersion[] = "#version 330 core\n";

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

bool HasEverythingUsed(std::string* error) {
    if (epoxy_gl_version() < 33) {
        *error = "OpenGL 3.3 is needed";
        return false;
    }
    CountErrors();
    return true;
}

void ClearDepthTo(float z) { glClearDepth(z); }  // OpenGL 3.3 core has no glClearDepthf
#endif

// The strip shaders, compiled twice: with the colour interpolated across each primitive, and
// flat for strips whose vertices all carry one colour. Both give that colour, but a rasteriser
// on the CPU then has no colour to interpolate for each line.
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

// The coverage output reaches only the layers of retained strips, the one target with a
// second colour buffer.
const char* const kStripFragmentShader = R"(
COLOUR in vec4 v_colour;
layout(location = 0) out vec4 o_colour;
layout(location = 1) out float o_covered;
void main() {
    o_colour = v_colour;
    o_covered = 1.0;
}
)";

std::string StripShader(const char* body, bool flatColour) {
    return std::string("#define COLOUR ") + (flatColour ? "flat" : "smooth") + body;
}

// Text: each quad covers whole back-buffer pixels and fetches its atlas texels one to one.
const char* const kTextVertexShader = R"(
layout(location = 0) in vec2 a_pixel;  // back-buffer pixels, origin at the top-left corner
layout(location = 1) in vec2 a_atlas;
uniform vec2 u_backBuffer;
out vec2 v_atlas;
void main() {
    gl_Position = vec4(2.0 * a_pixel.x / u_backBuffer.x - 1.0,
                       1.0 - 2.0 * a_pixel.y / u_backBuffer.y, 0.0, 1.0);
    v_atlas = a_atlas;
}
)";

const char* const kTextFragmentShader = R"(
in vec2 v_atlas;
uniform sampler2D u_atlas;
uniform vec4 u_colour;
out vec4 o_colour;
void main() {
    float coverage = texelFetch(u_atlas, ivec2(v_atlas), 0).r;
    o_colour = vec4(u_colour.rgb, u_colour.a * coverage);
}
)";

// A retained strip's layer copied into the frame: its colour and least depth wherever it
// covers a pixel, through the frame's depth test.
const char* const kCompositeVertexShader = R"(
uniform vec4 u_bounds;  // left, bottom, right, top in back-buffer pixels, rows counted upwards
uniform vec2 u_backBuffer;
void main() {
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    gl_Position = vec4(2.0 * mix(u_bounds.xy, u_bounds.zw, corner) / u_backBuffer - 1.0, 0.0, 1.0);
}
)";

const char* const kCompositeFragmentShader = R"(
uniform sampler2D u_colour;
uniform sampler2D u_covered;
uniform sampler2D u_depth;
out vec4 o_colour;
void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    if (texelFetch(u_covered, pixel, 0).r == 0.0) discard;
    o_colour = texelFetch(u_colour, pixel, 0);
    gl_FragDepth = texelFetch(u_depth, pixel, 0).r;
}
)";

// Texture units of a layer while it is composited; the text atlas keeps unit 0.
const GLint kLayerColourUnit = 1, kLayerCoveredUnit = 2, kLayerDepthUnit = 3;

// Half a pixel moves the original's pixel centres onto GL's. GL, counting rows upwards, owns
// a pixel centre lying exactly on a bottom edge where the original owns one on a top edge;
// lifting the picture by a sliver of a pixel, more than the rasteriser's sub-pixel step,
// gives such a centre to the edge the original gives it to.
const float kTopEdgeBias = 1.0f / 64.0f;

struct Framebuffer {
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depth = 0;
    host::Size size;

    void Create(host::Size newSize, bool withDepth) {
        size = newSize;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.width, size.height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        if (withDepth) {
            glGenRenderbuffers(1, &depth);
            glBindRenderbuffer(GL_RENDERBUFFER, depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, size.width, size.height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        }
    }

    void Destroy() {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &colour);
        if (depth) glDeleteRenderbuffers(1, &depth);
        *this = Framebuffer();
    }
};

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

// The fixed-function states of a strip.
struct FixedFunctionState {
    bool depthTest;
    D3DCULL cull;
    D3DFILLMODE fill;

    bool operator==(const FixedFunctionState& o) const {
        return depthTest == o.depthTest && cull == o.cull && fill == o.fill;
    }
    bool operator!=(const FixedFunctionState& o) const { return !(*this == o); }
};

// WebGL 2 has no polygon modes: there a strip is drawn as the primitives of its fill mode
// (StripElements).
void SetPolygonMode(D3DFILLMODE fill) {
#ifdef __EMSCRIPTEN__
    (void)fill;
#else
    GLenum mode = fill == D3DFILL_WIREFRAME ? GL_LINE : fill == D3DFILL_POINT ? GL_POINT : GL_FILL;
    glPolygonMode(GL_FRONT_AND_BACK, mode);
#endif
}

void ApplyFixedFunctionState(const FixedFunctionState& state) {
    if (state.depthTest) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    // The original culls by winding on a y-down screen; GL's window is y-up, so a triangle
    // counter-clockwise there is clockwise here.
    if (state.cull == D3DCULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(state.cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
    }
    SetPolygonMode(state.fill);
}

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
}

// What a strip's draw call reads: its primitives, from which buffer of indices, how many, from
// which byte.
struct StripElements {
    GLenum mode;
    GLuint indexBuffer;
    GLsizei count;
    uintptr_t offset;
};

#ifdef __EMSCRIPTEN__
// Every edge of a strip's triangles once, as a line list: each index joined to the next and to
// the one after that. An edge from a vertex to itself, of a degenerate triangle, draws nothing.
std::vector<uint16_t> StripEdges(const uint16_t* strip, UINT count) {
    std::vector<uint16_t> lines;
    auto join = [&](uint16_t a, uint16_t b) {
        if (a != b) lines.insert(lines.end(), {a, b});
    };
    for (UINT i = 0; count >= 3 && i + 1 < count; ++i) {
        join(strip[i], strip[i + 1]);
        if (i + 2 < count) join(strip[i], strip[i + 2]);
    }
    return lines;
}

// WebGL 2 draws no polygon outlines, and a buffer it has taken for vertices never gives indices.
// So a strip's indices come from element buffers of the back end's own, made from the CPU copy
// once for each range of an index buffer drawn (its edges, for a wireframe) and kept until that
// buffer changes. Lines have no face to cull: a wireframe shows its culled triangles too.
class ElementLists {
public:
    StripElements For(const StripDraw& draw) {
        const bool edges = draw.state.fill == D3DFILL_WIREFRAME;
        auto known = std::find_if(lists_.begin(), lists_.end(), [&](const List& list) {
            return list.indexBuffer == draw.indexBuffer && list.startIndex == draw.startIndex &&
                   list.indexCount == draw.indexCount && list.edges == edges;
        });
        if (known == lists_.end()) known = lists_.insert(lists_.end(), Make(draw, edges));
        const GLenum mode = edges                              ? GL_LINES
                            : draw.state.fill == D3DFILL_POINT ? GL_POINTS
                                                               : GL_TRIANGLE_STRIP;
        return {mode, known->elements, known->count, 0};
    }

    // The lists made from the index buffer, which has changed or is gone; true if there were.
    bool Forget(GLuint indexBuffer) {
        auto stale = std::stable_partition(lists_.begin(), lists_.end(), [&](const List& list) {
            return list.indexBuffer != indexBuffer;
        });
        const bool any = stale != lists_.end();
        for (auto list = stale; list != lists_.end(); ++list) glDeleteBuffers(1, &list->elements);
        lists_.erase(stale, lists_.end());
        return any;
    }

    void DeleteAll() {
        for (List& list : lists_) glDeleteBuffers(1, &list.elements);
        lists_.clear();
    }

private:
    struct List {
        GLuint indexBuffer;
        UINT startIndex, indexCount;
        bool edges;
        GLuint elements;
        GLsizei count;
    };

    // Made while no vertex array is bound, so that no strip's input changes.
    static List Make(const StripDraw& draw, bool edges) {
        const uint16_t* first = draw.indices + draw.startIndex;
        const std::vector<uint16_t> indices =
            edges ? StripEdges(first, draw.indexCount)
                  : std::vector<uint16_t>(first, first + draw.indexCount);
        List list{draw.indexBuffer, draw.startIndex, draw.indexCount, edges, 0,
                  static_cast<GLsizei>(indices.size())};
        glGenBuffers(1, &list.elements);
        glBindVertexArray(0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, list.elements);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2),
                     indices.data(), GL_STATIC_DRAW);
        return list;
    }

    std::vector<List> lists_;
};
#else
// A strip as the program gave it; polygon modes draw its outline or its vertices.
StripElements ElementsOf(const StripDraw& draw) {
    return {GL_TRIANGLE_STRIP, draw.indexBuffer, static_cast<GLsizei>(draw.indexCount),
            uintptr_t(draw.startIndex) * 2};
}
#endif

// True when every vertex the strip may read carries the same packed colour.
bool HasOneColour(const StripDraw& draw) {
    if (draw.diffuseOffset < 0 || draw.numVertices == 0) return true;  // opaque white
    const uint8_t* colour = draw.vertices +
                            (size_t(draw.baseVertex) + draw.minIndex) * draw.stride +
                            draw.diffuseOffset;
    const uint8_t* const first = colour;
    for (UINT i = 1; i < draw.numVertices; ++i) {
        colour += draw.stride;
        if (std::memcmp(colour, first, 4) != 0) return false;
    }
    return true;
}

bool SameStage(const StageColour& a, const StageColour& b) {
    return a.op == b.op && a.arg1IsDiffuse == b.arg1IsDiffuse && a.arg2IsDiffuse == b.arg2IsDiffuse;
}

// A strip program and what its uniforms hold, so that a draw sends only what changed.
class StripProgram {
public:
    bool Link(bool flatColour, host::Size backBuffer, std::string* error) {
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

    void Delete() { glDeleteProgram(program_); }
    GLuint name() const { return program_; }

    // The program is in use.
    void SetUniforms(const DrawState& state) {
        if (!sent_ || std::memcmp(&state.worldViewProj, &sent_->worldViewProj,
                                  sizeof state.worldViewProj) != 0)
            glUniformMatrix4fv(worldViewProj_, 1, GL_FALSE, &state.worldViewProj.m[0][0]);
        if (!sent_ || state.lighting != sent_->lighting) glUniform1i(lighting_, state.lighting);
        if (!sent_ || !SameStage(state.stage, sent_->stage))
            glUniform3i(stage_, static_cast<int>(state.stage.op), state.stage.arg1IsDiffuse,
                        state.stage.arg2IsDiffuse);
        sent_ = state;
    }

private:
    GLuint program_ = 0;
    GLint worldViewProj_ = -1, lighting_ = -1, stage_ = -1;
    std::optional<DrawState> sent_;
};

// ---- Retained strips ------------------------------------------------------------------------
// On a rasteriser on the CPU a wireframe strip costs the set-up of each of its lines, on the
// one thread that issues GL calls. With the depth test on (less-or-equal, writing depth) a
// strip leaves in each pixel it covers the colour of its last fragment of least depth, and
// that depth, if that depth passes the test against what the pixel held: the pixel's past
// matters only through that one test. So a strip drawn again exactly as before is drawn once
// into a layer of its own (colour, coverage, least depth) and from then on composited from it.

const size_t kRememberedStrips = 8;
const size_t kLayers = 4;

void AppendBytes(const void* data, size_t size, std::vector<uint8_t>* key) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    key->insert(key->end(), bytes, bytes + size);
}

// Everything a strip's pixels follow from, as bytes: equal keys draw equal pixels.
void MakeStripKey(const StripDraw& draw, std::vector<uint8_t>* key) {
    const DrawState& state = draw.state;
    const uint32_t fields[] = {state.lighting,
                               state.depthTest,
                               static_cast<uint32_t>(state.fill),
                               static_cast<uint32_t>(state.cull),
                               static_cast<uint32_t>(state.stage.op),
                               state.stage.arg1IsDiffuse,
                               state.stage.arg2IsDiffuse,
                               draw.stride,
                               static_cast<uint32_t>(draw.diffuseOffset),
                               draw.baseVertex,
                               draw.minIndex,
                               draw.numVertices,
                               draw.startIndex,
                               draw.indexCount};
    key->clear();
    AppendBytes(&state.worldViewProj, sizeof state.worldViewProj, key);
    AppendBytes(fields, sizeof fields, key);
    AppendBytes(draw.vertices + (size_t(draw.baseVertex) + draw.minIndex) * draw.stride,
                size_t(draw.numVertices) * draw.stride, key);
    AppendBytes(draw.indices + draw.startIndex, size_t(draw.indexCount) * 2, key);
}

// Back-buffer pixels, rows counted upwards; right and top exclusive.
struct PixelBounds {
    int left, bottom, right, top;
};

// The pixels a strip can touch: its vertices' hull with a margin for the pixel-centre shift,
// lines and points; the whole buffer when a vertex is not in front of the eye.
PixelBounds StripBounds(const StripDraw& draw, host::Size size) {
    const PixelBounds whole{0, 0, size.width, size.height};
    const float(*m)[4] = draw.state.worldViewProj.m;
    float left = HUGE_VALF, bottom = HUGE_VALF, right = -HUGE_VALF, top = -HUGE_VALF;
    const uint8_t* vertex =
        draw.vertices + (size_t(draw.baseVertex) + draw.minIndex) * draw.stride;
    for (UINT i = 0; i < draw.numVertices; ++i, vertex += draw.stride) {
        float p[3];
        std::memcpy(p, vertex, sizeof p);
        float clip[4];
        for (int j = 0; j < 4; ++j) clip[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
        if (!(clip[3] > 1e-6f)) return whole;
        const float x = (clip[0] / clip[3] + 1.0f) * 0.5f * size.width;
        const float y = (clip[1] / clip[3] + 1.0f) * 0.5f * size.height;
        if (!std::isfinite(x) || !std::isfinite(y)) return whole;
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
    }
    const float margin = 2.0f;
    auto clamp = [](float value, int limit) {
        return static_cast<int>(std::min(std::max(value, 0.0f), float(limit)));
    };
    return {clamp(std::floor(left - margin), size.width),
            clamp(std::floor(bottom - margin), size.height),
            clamp(std::ceil(right + margin), size.width), clamp(std::ceil(top + margin), size.height)};
}

bool IsEmpty(const PixelBounds& b) { return b.left >= b.right || b.bottom >= b.top; }

bool Contains(const PixelBounds& outer, const PixelBounds& inner) {
    return outer.left <= inner.left && outer.bottom <= inner.bottom &&
           outer.right >= inner.right && outer.top >= inner.top;
}

PixelBounds Union(const PixelBounds& a, const PixelBounds& b) {
    return {std::min(a.left, b.left), std::min(a.bottom, b.bottom), std::max(a.right, b.right),
            std::max(a.top, b.top)};
}

// The pixels a text draw can touch: its quads inside its clip.
PixelBounds TextBounds(const TextDraw& draw, host::Size size) {
    int left = draw.clip.right, top = draw.clip.bottom, right = draw.clip.left,
        bottom = draw.clip.top;  // top-left origin
    for (int i = 0; i < draw.quadCount; ++i) {
        const TextDraw::Quad& q = draw.quads[i];
        left = std::min(left, q.x);
        top = std::min(top, q.y);
        right = std::max(right, q.x + q.width);
        bottom = std::max(bottom, q.y + q.height);
    }
    left = std::max(left, int(draw.clip.left));
    top = std::max(top, int(draw.clip.top));
    right = std::min(right, int(draw.clip.right));
    bottom = std::min(bottom, int(draw.clip.bottom));
    return {left, size.height - bottom, right, size.height - top};
}

GLuint CreateTexture(GLenum internalFormat, GLenum format, GLenum type, host::Size size) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, size.width, size.height, 0, format, type,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

// A retained strip's pixels: its colour, its coverage and its least depth.
struct Layer {
    GLuint framebuffer = 0;
    GLuint colour = 0, covered = 0, depth = 0;

    void Create(host::Size size) {
        colour = CreateTexture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, size);
        covered = CreateTexture(GL_R8, GL_RED, GL_UNSIGNED_BYTE, size);
        depth = CreateTexture(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, size);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, covered, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
        const GLenum buffers[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(2, buffers);
    }

    void Destroy() {
        glDeleteFramebuffers(1, &framebuffer);
        const GLuint textures[] = {colour, covered, depth};
        glDeleteTextures(3, textures);
    }
};

struct RetainedStrip {
    std::vector<uint8_t> key;
    int layer = -1;  // none until the strip is drawn the same again
    PixelBounds bounds{};
};

class GlBackend final : public Backend {
public:
    GlBackend(std::unique_ptr<host::GlSurface> surface, host::Size backBuffer, bool depthBuffer)
        : surface_(std::move(surface)), backBufferSize_(backBuffer), depthBuffer_(depthBuffer) {}

    ~GlBackend() override {
        // Without a current 3.3 context there is nothing to delete: the context's objects go
        // with the context.
        if (!glReady_ || !surface_->MakeCurrent()) return;
        smoothStrips_.Delete();
        flatStrips_.Delete();
        glDeleteVertexArrays(1, &vertexArray_);
        glDeleteProgram(text_.program);
        glDeleteVertexArrays(1, &text_.vertexArray);
        glDeleteBuffers(1, &text_.vertices);
        glDeleteTextures(1, &text_.atlas);
        glDeleteProgram(composite_.program);
        glDeleteVertexArrays(1, &composite_.vertexArray);
        for (Layer& layer : layers_) layer.Destroy();
        ForgetAllElements();
        backBuffer_.Destroy();
        if (windowImage_.framebuffer) windowImage_.Destroy();
    }

    bool Init(GlRenderers accepted, Refusal* refusal) {
        std::string* error = &refusal->reason;
        if (!surface_->MakeCurrent()) {
            *error = "the OpenGL context cannot be made current";
            return false;
        }
        if (!HasEverythingUsed(error)) return false;
        glReady_ = true;
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        if (accepted == GlRenderers::HardwareOnly && IsSoftwareRasterizer(renderer)) {
            refusal->expected = true;
            *error = std::string("the OpenGL renderer is ") + renderer;
            return false;
        }
        rasterizesOnCpu_ = IsSoftwareRasterizer(renderer);
        if (!smoothStrips_.Link(false, backBufferSize_, error)) return false;
        if (!flatStrips_.Link(true, backBufferSize_, error)) return false;
        if (!text_.Init(error)) return false;
        if (!composite_.Init(backBufferSize_, error)) return false;
        retainsStrips_ = rasterizesOnCpu_ && depthBuffer_;
        glGenVertexArrays(1, &vertexArray_);
        largestWindow_ = LargestDrawable();
        backBuffer_.Create(backBufferSize_, depthBuffer_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            *error = "the back buffer cannot be created";
            return false;
        }
        return true;
    }

    uint32_t CreateBuffer(UINT length) override {
        MakeCurrent();
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        const std::vector<uint8_t> zeros(length);
        glBufferData(GL_ARRAY_BUFFER, length, zeros.data(), GL_DYNAMIC_DRAW);
        return buffer;
    }

    // GL runs commands in order, so draws issued before this keep the old contents.
    void UploadBuffer(uint32_t buffer, UINT offset, const uint8_t* data, UINT length) override {
        MakeCurrent();
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferSubData(GL_ARRAY_BUFFER, offset, length, data);
        ForgetElements(buffer);
    }

    // A later buffer may get the same name, so the vertex array no longer says where a strip's
    // input comes from.
    void DestroyBuffer(uint32_t buffer) override {
        MakeCurrent();
        GLuint name = buffer;
        glDeleteBuffers(1, &name);
        if (stripInput_ && stripInput_->Uses(name)) stripInput_.reset();
        ForgetElements(name);
    }

    void Clear(bool target, bool depth, D3DCOLOR colour, float z) override {
        BeginFrame();
        GLbitfield mask = 0;
        if (target) {
            glClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                         (colour & 0xFF) / 255.0f, (colour >> 24) / 255.0f);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (depth) {
            glDepthMask(GL_TRUE);
            ClearDepthTo(z);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        // A clear of the colour and any depth leaves every pixel known.
        const bool whole = target && (depth || !depthBuffer_);
        if (whole && IsClearedTo(colour, z)) {
            ClearDrawn(mask);
        } else {
            glClear(mask);
            cleared_ = ClearedTarget();
            if (whole && rasterizesOnCpu_ && CurrentTarget() != 0)
                cleared_ = ClearedTarget{CurrentTarget(), colour, z, {}};
        }
    }

    void DrawStrip(const StripDraw& draw) override {
        BeginFrame();
        // A rasteriser on the CPU starts on queued commands only when they are flushed: handed
        // the clear and each strip as they come, its threads draw them while the next strip is
        // set up.
        if (rasterizesOnCpu_) glFlush();
        if (DrawRetained(draw)) return;
        if (cleared_.framebuffer) Drawn(StripBounds(draw, backBufferSize_));
        DrawStripAsIs(draw);
    }

    void DrawStripAsIs(const StripDraw& draw) {
        StripProgram& program = HasOneColour(draw) ? flatStrips_ : smoothStrips_;
        UseProgram(program.name());
        program.SetUniforms(draw.state);
        const FixedFunctionState fixed{draw.state.depthTest, draw.state.cull, draw.state.fill};
        if (stripState_ != fixed) {
            ApplyFixedFunctionState(fixed);
            stripState_ = fixed;
        }
        const StripElements elements = ElementsOf(draw);
        glBindVertexArray(vertexArray_);
        const VertexInput input{draw.vertexBuffer, elements.indexBuffer, draw.stride,
                                draw.diffuseOffset, draw.baseVertex};
        if (stripInput_ != input) {
            BindVertexInput(input);
            stripInput_ = input;
        }
        glDrawElements(elements.mode, elements.count, GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(elements.offset));
    }

    // Blends over whatever the strips drew, then puts back the GL state Clear and the strips
    // rely on: no blending, no scissor; the next strip sets its own fixed-function states.
    void DrawText(const TextDraw& draw) override {
        BeginFrame();
        if (cleared_.framebuffer) Drawn(TextBounds(draw, backBufferSize_));
        text_.Upload(draw);
        UseProgram(text_.program);
        glUniform2f(text_.backBuffer, static_cast<float>(backBufferSize_.width),
                    static_cast<float>(backBufferSize_.height));
        glUniform4f(text_.colour, ((draw.colour >> 16) & 0xFF) / 255.0f,
                    ((draw.colour >> 8) & 0xFF) / 255.0f, (draw.colour & 0xFF) / 255.0f,
                    (draw.colour >> 24) / 255.0f);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, text_.atlas);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        SetPolygonMode(D3DFILL_SOLID);
        stripState_.reset();
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        glEnable(GL_SCISSOR_TEST);
        glScissor(draw.clip.left, backBufferSize_.height - draw.clip.bottom,
                  draw.clip.right - draw.clip.left, draw.clip.bottom - draw.clip.top);
        glBindVertexArray(text_.vertexArray);
        glDrawArrays(GL_TRIANGLES, 0, draw.quadCount * 6);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
    }

    void Present() override {
        BeginFrame();
        host::Size window = WindowSize();
        // The driver cannot make buffers for a window larger than it draws, and llvmpipe
        // crashes once it has failed to: such a window is shown nothing until it shrinks.
        if (window.width > largestWindow_.width || window.height > largestWindow_.height) {
            frameBegun_ = false;
            return;
        }
        const bool windowHasArea = window.width > 0 && window.height > 0;  // not minimised
        if (!drawingIntoWindow_ && windowHasArea) {
            GLuint windowFramebuffer = WindowFramebuffer();  // may create it, binding it
            glBindFramebuffer(GL_READ_FRAMEBUFFER, backBuffer_.framebuffer);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, windowFramebuffer);
            glBlitFramebuffer(0, 0, backBufferSize_.width, backBufferSize_.height, 0, 0,
                              window.width, window.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        surface_->SwapBuffers();
        frameBegun_ = false;
    }

    bool ReadPresentedFrame(Image* image) override {
        if (surface_->HasWindowFramebuffer()) return false;  // a real window is read from the screen
        const host::Size window = WindowSize();
        if (window.width <= 0 || window.height <= 0) {  // a window without area shows nothing
            *image = Image();
            return true;
        }
        if (!windowImage_.framebuffer) return false;  // nothing presented yet
        MakeCurrent();
        image->width = windowImage_.size.width;
        image->height = windowImage_.size.height;
        std::vector<uint8_t> rgba(static_cast<size_t>(image->width) * image->height * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, windowImage_.framebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, image->width, image->height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        image->pixels.resize(static_cast<size_t>(image->width) * image->height);
        for (int y = 0; y < image->height; ++y) {
            const uint8_t* row = &rgba[static_cast<size_t>(image->height - 1 - y) * image->width * 4];
            for (int x = 0; x < image->width; ++x) {
                const uint8_t* p = row + x * 4;
                image->pixels[static_cast<size_t>(y) * image->width + x] =
                    uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, CurrentTarget());
        return true;
    }

private:
    host::Size WindowSize() const { return surface_->DrawableSize(); }

#ifdef __EMSCRIPTEN__
    StripElements ElementsOf(const StripDraw& draw) { return elementLists_.For(draw); }
    void ForgetElements(GLuint indexBuffer) {
        if (elementLists_.Forget(indexBuffer)) stripInput_.reset();
    }
    void ForgetAllElements() { elementLists_.DeleteAll(); }
#else
    void ForgetElements(GLuint) {}
    void ForgetAllElements() {}
#endif

    // Composites a strip drawn just the same before from its layer, making the layer the first
    // time; false for a strip to draw as it comes. Layers are drawn like the back buffer, in a
    // framebuffer object of its size, so only frames drawn into one use them.
    bool DrawRetained(const StripDraw& draw) {
        if (!retainsStrips_ || !draw.state.depthTest || CurrentTarget() == 0) return false;
        MakeStripKey(draw, &key_);
        auto seen = std::find_if(retained_.begin(), retained_.end(),
                                 [&](const RetainedStrip& strip) { return strip.key == key_; });
        if (seen == retained_.end()) {
            if (retained_.size() == kRememberedStrips) retained_.pop_back();
            retained_.insert(retained_.begin(), RetainedStrip{std::move(key_)});
            return false;
        }
        std::rotate(retained_.begin(), seen, seen + 1);  // the most recent first
        RetainedStrip& strip = retained_.front();
        if (strip.layer < 0) MakeLayer(draw, &strip);
        Composite(strip);
        return true;
    }

    // A layer no remembered strip holds, else the one of the strip drawn longest ago.
    int TakeLayer() {
        for (int layer = 0; layer < static_cast<int>(layers_.size()); ++layer) {
            if (std::none_of(retained_.begin(), retained_.end(),
                             [&](const RetainedStrip& strip) { return strip.layer == layer; }))
                return layer;
        }
        if (layers_.size() < kLayers) {
            layers_.emplace_back();
            layers_.back().Create(backBufferSize_);
            return static_cast<int>(layers_.size()) - 1;
        }
        auto oldest = std::find_if(retained_.rbegin(), retained_.rend(),
                                   [](const RetainedStrip& strip) { return strip.layer >= 0; });
        int layer = oldest->layer;
        oldest->layer = -1;
        return layer;
    }

    void MakeLayer(const StripDraw& draw, RetainedStrip* strip) {
        strip->layer = TakeLayer();
        strip->bounds = StripBounds(draw, backBufferSize_);
        glBindFramebuffer(GL_FRAMEBUFFER, layers_[strip->layer].framebuffer);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        ClearDepthTo(1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        DrawStripAsIs(draw);
        glBindFramebuffer(GL_FRAMEBUFFER, CurrentTarget());
    }

    void Composite(const RetainedStrip& strip) {
        if (cleared_.framebuffer) Drawn(strip.bounds);
        const Layer& layer = layers_[strip.layer];
        UseProgram(composite_.program);
        glUniform4f(composite_.bounds, float(strip.bounds.left), float(strip.bounds.bottom),
                    float(strip.bounds.right), float(strip.bounds.top));
        const FixedFunctionState fixed{true, D3DCULL_NONE, D3DFILL_SOLID};
        if (stripState_ != fixed) {
            ApplyFixedFunctionState(fixed);
            stripState_ = fixed;
        }
        const std::pair<GLint, GLuint> textures[] = {{kLayerColourUnit, layer.colour},
                                                     {kLayerCoveredUnit, layer.covered},
                                                     {kLayerDepthUnit, layer.depth}};
        for (const auto& unit : textures) {
            glActiveTexture(GL_TEXTURE0 + unit.first);
            glBindTexture(GL_TEXTURE_2D, unit.second);
        }
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(composite_.vertexArray);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // Another device's context may have been made current since this device last drew.
    void MakeCurrent() { surface_->MakeCurrent(); }

    void UseProgram(GLuint program) {
        if (program == currentProgram_) return;
        glUseProgram(program);
        currentProgram_ = program;
    }

    static host::Size LargestDrawable() {
        GLint viewport[2] = {0, 0}, renderbuffer = 0;
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
        return {std::min(viewport[0], renderbuffer), std::min(viewport[1], renderbuffer)};
    }

    // Headless, the window's picture lives in a framebuffer object of the client's size.
    GLuint WindowFramebuffer() {
        if (surface_->HasWindowFramebuffer()) return 0;
        host::Size size = WindowSize();
        if (windowImage_.framebuffer &&
            (windowImage_.size.width != size.width || windowImage_.size.height != size.height))
            windowImage_.Destroy();
        if (!windowImage_.framebuffer) windowImage_.Create(size, true);
        return windowImage_.framebuffer;
    }

    bool WindowCanBeDrawnInto() {
        host::Size window = WindowSize();
        if (window.width != backBufferSize_.width || window.height != backBufferSize_.height)
            return false;
        return !depthBuffer_ || !surface_->HasWindowFramebuffer() ||
               surface_->WindowDepthBits() == 16;
    }

    GLuint CurrentTarget() const {
        if (!drawingIntoWindow_) return backBuffer_.framebuffer;
        return surface_->HasWindowFramebuffer() ? 0 : windowImage_.framebuffer;
    }

    // The back buffer's contents are discarded at every Present, so each frame may choose
    // where it is drawn.
    void BeginFrame() {
        if (frameBegun_) return;
        frameBegun_ = true;
        MakeCurrent();
        drawingIntoWindow_ = WindowCanBeDrawnInto();
        GLuint target = drawingIntoWindow_ ? WindowFramebuffer() : backBuffer_.framebuffer;
        glBindFramebuffer(GL_FRAMEBUFFER, target);
        glViewport(0, 0, backBufferSize_.width, backBufferSize_.height);
        // Since a frame drawn into another target, this one may have been blitted into, or
        // made anew (the window image, when its size changed).
        if (cleared_.framebuffer != target) cleared_ = ClearedTarget();
    }

    // True when the current target holds, outside what was drawn since, a clear of its colour
    // and any depth to these values.
    bool IsClearedTo(D3DCOLOR colour, float z) const {
        return cleared_.framebuffer != 0 && cleared_.colour == colour &&
               (!depthBuffer_ || cleared_.z == z);
    }

    // Each draw's bounds are kept apart, as a frame's few objects lie far apart; past a few
    // the last is widened.
    void Drawn(const PixelBounds& bounds) {
        std::vector<PixelBounds>& drawn = cleared_.drawn;
        if (IsEmpty(bounds) || std::any_of(drawn.begin(), drawn.end(), [&](const PixelBounds& b) {
                return Contains(b, bounds);
            }))
            return;
        if (drawn.size() == ClearedTarget::kMostRectangles)
            drawn.back() = Union(drawn.back(), bounds);
        else
            drawn.push_back(bounds);
    }

    // Clears what was drawn since the last whole clear, which leaves the target as that clear
    // left it.
    void ClearDrawn(GLbitfield mask) {
        if (cleared_.drawn.empty()) return;
        glEnable(GL_SCISSOR_TEST);
        for (const PixelBounds& drawn : cleared_.drawn) {
            glScissor(drawn.left, drawn.bottom, drawn.right - drawn.left, drawn.top - drawn.bottom);
            glClear(mask);
        }
        glDisable(GL_SCISSOR_TEST);
        cleared_.drawn.clear();
    }

    // On a rasteriser on the CPU a whole clear is much of a frame's work. A framebuffer object
    // keeps its pixels, so once it was cleared whole, a clear to the same values need cover
    // only what was drawn into it since.
    struct ClearedTarget {
        GLuint framebuffer = 0;  // the frame's target; none: nothing known
        D3DCOLOR colour = 0;
        float z = 0.0f;
        std::vector<PixelBounds> drawn;  // since that clear
        static constexpr size_t kMostRectangles = 8;
    };

    // The text program, its vertex stream and the atlas last uploaded.
    struct TextPipeline {
        GLuint program = 0;
        GLuint vertexArray = 0;
        GLuint vertices = 0;
        GLuint atlas = 0;
        GLint backBuffer = -1, colour = -1;
        std::optional<uint64_t> atlasVersion;  // none before the first upload
        std::vector<float> scratch;

        bool Init(std::string* error) {
            program = LinkProgram(kTextVertexShader, kTextFragmentShader, error);
            if (!program) return false;
            backBuffer = glGetUniformLocation(program, "u_backBuffer");
            colour = glGetUniformLocation(program, "u_colour");
            glUseProgram(program);
            glUniform1i(glGetUniformLocation(program, "u_atlas"), 0);
            glGenVertexArrays(1, &vertexArray);
            glGenBuffers(1, &vertices);
            glBindVertexArray(vertexArray);
            glBindBuffer(GL_ARRAY_BUFFER, vertices);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                                  reinterpret_cast<const void*>(2 * sizeof(float)));
            glGenTextures(1, &atlas);
            glBindTexture(GL_TEXTURE_2D, atlas);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            return true;
        }

        // Two triangles per quad, corners on pixel edges, so a quad covers exactly its pixels.
        void Upload(const TextDraw& draw) {
            if (draw.atlasVersion != atlasVersion) {
                glBindTexture(GL_TEXTURE_2D, atlas);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, draw.atlasWidth, draw.atlasHeight, 0,
                             GL_RED, GL_UNSIGNED_BYTE, draw.atlas);
                atlasVersion = draw.atlasVersion;
            }
            scratch.clear();
            for (int i = 0; i < draw.quadCount; ++i) {
                const TextDraw::Quad& q = draw.quads[i];
                const float x0 = float(q.x), y0 = float(q.y);
                const float x1 = float(q.x + q.width), y1 = float(q.y + q.height);
                const float u0 = float(q.atlasX), v0 = float(q.atlasY);
                const float u1 = float(q.atlasX + q.width), v1 = float(q.atlasY + q.height);
                scratch.insert(scratch.end(), {x0, y0, u0, v0, x1, y0, u1, v0, x0, y1, u0, v1,
                                               x1, y0, u1, v0, x1, y1, u1, v1, x0, y1, u0, v1});
            }
            glBindBuffer(GL_ARRAY_BUFFER, vertices);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(scratch.size() * sizeof(float)),
                         scratch.data(), GL_STREAM_DRAW);
        }
    };

    // The program that composites layers, and the empty vertex array it draws with.
    struct CompositePipeline {
        GLuint program = 0;
        GLuint vertexArray = 0;
        GLint bounds = -1;

        bool Init(host::Size backBuffer, std::string* error) {
            program = LinkProgram(kCompositeVertexShader, kCompositeFragmentShader, error);
            if (!program) return false;
            bounds = glGetUniformLocation(program, "u_bounds");
            glUseProgram(program);
            glUniform2f(glGetUniformLocation(program, "u_backBuffer"), float(backBuffer.width),
                        float(backBuffer.height));
            glUniform1i(glGetUniformLocation(program, "u_colour"), kLayerColourUnit);
            glUniform1i(glGetUniformLocation(program, "u_covered"), kLayerCoveredUnit);
            glUniform1i(glGetUniformLocation(program, "u_depth"), kLayerDepthUnit);
            glGenVertexArrays(1, &vertexArray);
            return true;
        }
    };

    std::unique_ptr<host::GlSurface> surface_;
    host::Size backBufferSize_;
    host::Size largestWindow_;
    bool depthBuffer_;
    Framebuffer backBuffer_;
    Framebuffer windowImage_;
    TextPipeline text_;
    StripProgram smoothStrips_;
    StripProgram flatStrips_;
    GLuint vertexArray_ = 0;
    GLuint currentProgram_ = 0;
    std::optional<FixedFunctionState> stripState_;  // none once text has changed them
    std::optional<VertexInput> stripInput_;         // none until a strip binds its buffers
    bool rasterizesOnCpu_ = false;
    bool retainsStrips_ = false;
    CompositePipeline composite_;
    std::vector<Layer> layers_;
    std::vector<RetainedStrip> retained_;  // the most recently drawn first
    std::vector<uint8_t> key_;             // the strip being drawn
#ifdef __EMSCRIPTEN__
    ElementLists elementLists_;
#endif
    ClearedTarget cleared_;
    bool glReady_ = false;
    bool frameBegun_ = false;
    bool drawingIntoWindow_ = false;
};

}  // namespace

// Mesa's renderers that draw on the CPU, and SwiftShader, on which browsers draw WebGL without
// a GPU.
bool IsSoftwareRasterizer(const char* renderer) {
    if (!renderer) return false;
    for (const char* name :
         {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader"}) {
        if (std::strstr(renderer, name)) return true;
    }
    return false;
}

std::unique_ptr<Backend> CreateGlBackend(const std::shared_ptr<host::Window>& window,
                                         host::Size backBuffer, bool depthBuffer,
                                         GlRenderers accepted, Refusal* refusal) {
    auto surface =
        host::CreateSurface<host::GlSurface>(host::CurrentHost(), window, &refusal->reason);
    if (!surface) return nullptr;
    auto backend = std::make_unique<GlBackend>(std::move(surface), backBuffer, depthBuffer);
    if (!backend->Init(accepted, refusal)) return nullptr;
    return backend;
}

}  // namespace d3d8
