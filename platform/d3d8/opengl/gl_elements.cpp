// The OpenGL back end's element lists: its own element buffers, made from an index buffer's
// CPU copy. Each range drawn gets one, kept until that index buffer changes.
#include <algorithm>

#include "d3d8/opengl/gl_internal.h"

namespace d3d8 {
namespace gl {

// Joins each index to the next one and to the one after that. That gives every edge of the
// strip's triangles once; outlining triangle by triangle draws each shared edge twice. A
// degenerate triangle's edge from a vertex to itself draws nothing, so it is left out.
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

const ElementLists::List* ElementLists::Find(const StripDraw& draw, Kind kind) const {
    auto known = std::find_if(lists_.begin(), lists_.end(), [&](const List& list) {
        return list.indexBuffer == draw.indexBuffer && list.startIndex == draw.startIndex &&
               list.indexCount == draw.indexCount && list.kind == kind;
    });
    return known == lists_.end() ? nullptr : &*known;
}

// Binding the new buffer to fill it makes it the bound vertex array's element array.
const ElementLists::List& ElementLists::Make(const StripDraw& draw, Kind kind) {
    const uint16_t* first = draw.indices + draw.startIndex;
    const std::vector<uint16_t> indices =
        kind == Kind::Edges ? StripEdges(first, draw.indexCount)
                            : std::vector<uint16_t>(first, first + draw.indexCount);
    List list{draw.indexBuffer, draw.startIndex, draw.indexCount, kind, 0,
              static_cast<GLsizei>(indices.size())};
    glGenBuffers(1, &list.elements);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, list.elements);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2),
                 indices.data(), GL_STATIC_DRAW);
    lists_.push_back(list);
    return lists_.back();
}

bool ElementLists::Forget(GLuint indexBuffer) {
    auto stale = std::stable_partition(lists_.begin(), lists_.end(), [&](const List& list) {
        return list.indexBuffer != indexBuffer;
    });
    const bool any = stale != lists_.end();
    for (auto list = stale; list != lists_.end(); ++list) glDeleteBuffers(1, &list->elements);
    lists_.erase(stale, lists_.end());
    return any;
}

void ElementLists::Delete() {
    for (List& list : lists_) glDeleteBuffers(1, &list.elements);
    lists_.clear();
}

}  // namespace gl
}  // namespace d3d8
