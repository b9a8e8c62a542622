// The OpenGL device's element lists, run on Mesa without a display. They are the device's own
// element buffers, made from an index buffer's CPU copy once for each range drawn, and kept
// until that buffer changes. They hold a wireframe's edges, each once, on the desktop and in
// WebGL 2, or a strip's own indices, which WebGL 2 draws from.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "d3d8/opengl/gl_internal.h"
#include "host/headless/headless_host.h"

namespace {

using d3d8::gl::ElementLists;

class ElementListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = host_.CreateWindow("Element Lists", 0, 0, 16, 16, false);
        std::string error;
        surface_ = host::CreateSurface<host::GlSurface>(host_, window_, &error);
        ASSERT_TRUE(surface_) << error;
        ASSERT_TRUE(surface_->MakeCurrent());
        glGenVertexArrays(1, &vertexArray_);
        glBindVertexArray(vertexArray_);
    }

    void TearDown() override {
        lists_.Delete();
        glDeleteVertexArrays(1, &vertexArray_);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // The list made from index buffer 7 for `count` of the strip's indices from `start` on.
    const ElementLists::List& ListOf(ElementLists::Kind kind, UINT start, UINT count) {
        d3d8::StripDraw draw;
        draw.indexBuffer = 7;
        draw.indices = indices_.data();
        draw.startIndex = start;
        draw.indexCount = count;
        if (const ElementLists::List* known = lists_.Find(draw, kind)) return *known;
        return lists_.Make(draw, kind);
    }

    static std::vector<uint16_t> Read(const ElementLists::List& list) {
        std::vector<uint16_t> read(static_cast<size_t>(list.count));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, list.elements);
        glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(read.size() * 2),
                           read.data());
        return read;
    }

    host::HeadlessHost host_;
    std::shared_ptr<host::Window> window_;
    std::unique_ptr<host::GlSurface> surface_;
    GLuint vertexArray_ = 0;
    ElementLists lists_;
    std::vector<uint16_t> indices_ = {9, 0, 1, 2, 2, 3, 9};  // from index 1, the strip 0 1 2 2 3
};

TEST_F(ElementListsTest, EachKindHoldsItsIndices) {
    struct Case {
        const char* what;
        ElementLists::Kind kind;
        std::vector<uint16_t> elements;
    };
    const Case cases[] = {
        // Each index joined to the next and to the one after that, none to itself.
        {"edges", ElementLists::Kind::Edges, {0, 1, 0, 2, 1, 2, 1, 2, 2, 3, 2, 3}},
        {"the strip", ElementLists::Kind::Strip, {0, 1, 2, 2, 3}},
    };
    for (const Case& c : cases) {
        const ElementLists::List& list = ListOf(c.kind, 1, 5);
        EXPECT_NE(list.elements, 7u) << c.what << ": a buffer of its own";
        EXPECT_EQ(Read(list), c.elements) << c.what;
    }
}

TEST_F(ElementListsTest, AStripTooShortForATriangleHasNoEdges) {
    for (UINT count : {0u, 1u, 2u})
        EXPECT_TRUE(d3d8::gl::StripEdges(indices_.data(), count).empty()) << count;
}

TEST_F(ElementListsTest, AListIsMadeOnceAndMadeAgainOnlyOnceItsIndexBufferChanged) {
    const GLuint first = ListOf(ElementLists::Kind::Edges, 1, 5).elements;
    EXPECT_EQ(ListOf(ElementLists::Kind::Edges, 1, 5).elements, first) << "the same range again";
    EXPECT_NE(ListOf(ElementLists::Kind::Edges, 1, 4).elements, first) << "another range";
    EXPECT_NE(ListOf(ElementLists::Kind::Strip, 1, 5).elements, first) << "another kind";
    EXPECT_FALSE(lists_.Forget(8)) << "nothing was made from another buffer";
    EXPECT_EQ(ListOf(ElementLists::Kind::Edges, 1, 5).elements, first);

    indices_[5] = 0;  // the strip 0 1 2 2 0
    EXPECT_TRUE(lists_.Forget(7));
    EXPECT_EQ(Read(ListOf(ElementLists::Kind::Edges, 1, 5)),
              (std::vector<uint16_t>{0, 1, 0, 2, 1, 2, 1, 2, 2, 0, 2, 0}));
}

}  // namespace
