// The OpenGL back end's text: quads of the font's coverage atlas, blended over the scene. The
// atlas is uploaded only when its contents change.
#include "d3d8/opengl/gl_internal.h"
#include "seam.h"

namespace d3d8 {
namespace gl {
namespace {

// Each quad covers whole back-buffer pixels and fetches one atlas texel per pixel.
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

}  // namespace

// The atlas is the back end's only texture, so it stays bound. Only text blends, so its blend
// function is set once, here.
bool TextPipeline::Make(host::Size backBuffer, std::string* error) {
    program_ = LinkProgram(kTextVertexShader, kTextFragmentShader, error);
    if (!program_) return false;
    colour_ = glGetUniformLocation(program_, "u_colour");
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "u_atlas"), 0);
    glUniform2f(glGetUniformLocation(program_, "u_backBuffer"), float(backBuffer.width),
                float(backBuffer.height));
    glGenVertexArrays(1, &vertexArray_);
    glGenBuffers(1, &vertices_);
    glBindVertexArray(vertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, vertices_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    glGenTextures(1, &atlas_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    return true;
}

void TextPipeline::Delete() {
    glDeleteProgram(program_);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteBuffers(1, &vertices_);
    glDeleteTextures(1, &atlas_);
}

// Two triangles per quad, corners on pixel edges, so a quad covers exactly its pixels.
void TextPipeline::Upload(const TextDraw& draw) {
    if (draw.atlasVersion != atlasVersion_) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, draw.atlasWidth, draw.atlasHeight, 0, GL_RED,
                     GL_UNSIGNED_BYTE, draw.atlas);
        atlasVersion_ = draw.atlasVersion;
        ++seam::g_glSent.atlasUploads;
    }
    scratch_.clear();
    for (int i = 0; i < draw.quadCount; ++i) {
        const TextDraw::Quad& q = draw.quads[i];
        const float x0 = float(q.x), y0 = float(q.y);
        const float x1 = float(q.x + q.width), y1 = float(q.y + q.height);
        const float u0 = float(q.atlasX), v0 = float(q.atlasY);
        const float u1 = float(q.atlasX + q.width), v1 = float(q.atlasY + q.height);
        scratch_.insert(scratch_.end(), {x0, y0, u0, v0, x1, y0, u1, v0, x0, y1, u0, v1,
                                         x1, y0, u1, v0, x1, y1, u1, v1, x0, y1, u0, v1});
    }
    glBindBuffer(GL_ARRAY_BUFFER, vertices_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(scratch_.size() * sizeof(float)),
                 scratch_.data(), GL_STREAM_DRAW);
}

void TextPipeline::SetColour(D3DCOLOR colour) {
    if (sentColour_ == colour) return;
    const Rgba c = ChannelsOf(colour);
    glUniform4f(colour_, c.r, c.g, c.b, c.a);
    sentColour_ = colour;
    ++seam::g_glSent.uniforms;
}

// Blends over whatever the strips drew, then puts back what Clear and the strips rely on: no
// blending, no scissor.
void GlBackend::DrawText(const TextDraw& draw) {
    if (!BeginFrame()) return;
    text_.Upload(draw);
    UseProgram(text_.program());
    text_.SetColour(draw.colour);
    SetFixedFunction({false, D3DCULL_NONE, false});
    glEnable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glScissor(draw.clip.left, backBufferSize_.height - draw.clip.bottom,
              draw.clip.right - draw.clip.left, draw.clip.bottom - draw.clip.top);
    BindVertexArray(text_.vertexArray());
    glDrawArrays(GL_TRIANGLES, 0, draw.quadCount * 6);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
}

}  // namespace gl
}  // namespace d3d8
