// The WebGL 2 side of what differs from OpenGL 3.3 core: the shading language's version and
// precisions, the depth clear, and strips drawn from element buffers of the back end's own.
#include <algorithm>
#include <vector>

#include "d3d8/opengl/gl_platform.h"

namespace d3d8 {
namespace gl {
namespace {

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

// Lines have no face to cull: a wireframe shows its culled triangles too.
class ElementLists final : public FillModes {
public:
    void Set(D3DFILLMODE) override {}

    StripElements ElementsOf(const StripDraw& draw) override {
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

    bool Forget(GLuint indexBuffer) override {
        auto stale = std::stable_partition(lists_.begin(), lists_.end(), [&](const List& list) {
            return list.indexBuffer != indexBuffer;
        });
        const bool any = stale != lists_.end();
        for (auto list = stale; list != lists_.end(); ++list) glDeleteBuffers(1, &list->elements);
        lists_.erase(stale, lists_.end());
        return any;
    }

    void Delete() override {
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

}  // namespace

const char kGlslVersion[] = "#version 300 es\nprecision highp float;\nprecision highp sampler2D;\n";

// A WebGL 2 context has all of OpenGL ES 3.0 that the back end uses; the browser's console
// tells its errors.
bool HasEverythingUsed(std::string*) { return true; }

void ClearDepthTo(float z) { glClearDepthf(z); }

std::unique_ptr<FillModes> CreateFillModes() { return std::make_unique<ElementLists>(); }

}  // namespace gl
}  // namespace d3d8
