// The OpenGL device's WebGL 2 side, which a page runs, built here on the desktop's GL and run on
// Mesa without a display: strips drawn from element buffers of its own, made once for each
// range of an index buffer drawn and kept until that buffer changes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "d3d8/opengl/gl_platform.h"
#include "host/headless/headless_host.h"

namespace {

using d3d8::gl::StripElements;

class WebGlElementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = host_.CreateWindow("WebGL Elements", 0, 0, 16, 16, false);
        std::string error;
        surface_ = host::CreateSurface<host::GlSurface>(host_, window_, &error);
        ASSERT_TRUE(surface_) << error;
        ASSERT_TRUE(surface_->MakeCurrent());
        fillModes_ = d3d8::gl::CreateFillModes();
    }

    void TearDown() override {
        if (fillModes_) fillModes_->Delete();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // A draw of the strip's indices from `start` on, count of them, from index buffer 7.
    StripElements ElementsOf(D3DFILLMODE fill, UINT start, UINT count) {
        d3d8::StripDraw draw;
        draw.state.fill = fill;
        draw.indexBuffer = 7;
        draw.indices = indices_.data();
        draw.startIndex = start;
        draw.indexCount = count;
        return fillModes_->ElementsOf(draw);
    }

    static std::vector<uint16_t> Read(const StripElements& elements) {
        std::vector<uint16_t> read(static_cast<size_t>(elements.count));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements.indexBuffer);
        glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(elements.offset),
                           static_cast<GLsizeiptr>(read.size() * 2), read.data());
        return read;
    }

    host::HeadlessHost host_;
    std::shared_ptr<host::Window> window_;
    std::unique_ptr<host::GlSurface> surface_;
    std::unique_ptr<d3d8::gl::FillModes> fillModes_;
    std::vector<uint16_t> indices_ = {9, 0, 1, 2, 2, 3, 9};  // a strip of 0 1 2 2 3 from 1
};

TEST_F(WebGlElementsTest, EachFillModeDrawsItsOwnPrimitivesFromTheIndices) {
    struct Case {
        const char* what;
        D3DFILLMODE fill;
        GLenum mode;
        std::vector<uint16_t> elements;
    };
    const Case cases[] = {
        // Each index joined to the next and to the one after that, none to itself.
        {"wireframe", D3DFILL_WIREFRAME, GL_LINES, {0, 1, 0, 2, 1, 2, 1, 2, 2, 3, 2, 3}},
        {"points", D3DFILL_POINT, GL_POINTS, {0, 1, 2, 2, 3}},
        {"solid", D3DFILL_SOLID, GL_TRIANGLE_STRIP, {0, 1, 2, 2, 3}},
    };
    for (const Case& c : cases) {
        const StripElements elements = ElementsOf(c.fill, 1, 5);
        EXPECT_EQ(elements.mode, c.mode) << c.what;
        EXPECT_NE(elements.indexBuffer, 7u) << c.what << ": drawn from a buffer of its own";
        EXPECT_EQ(Read(elements), c.elements) << c.what;
    }
}

TEST_F(WebGlElementsTest, AListIsMadeOnceAndMadeAgainOnlyOnceItsIndexBufferChanged) {
    const StripElements first = ElementsOf(D3DFILL_WIREFRAME, 1, 5);
    EXPECT_EQ(ElementsOf(D3DFILL_WIREFRAME, 1, 5).indexBuffer, first.indexBuffer)
        << "the same range drawn again";
    EXPECT_NE(ElementsOf(D3DFILL_WIREFRAME, 1, 4).indexBuffer, first.indexBuffer)
        << "another range";
    EXPECT_FALSE(fillModes_->Forget(8)) << "nothing was made from another buffer";
    EXPECT_EQ(ElementsOf(D3DFILL_WIREFRAME, 1, 5).indexBuffer, first.indexBuffer);

    indices_[5] = 0;  // the strip 0 1 2 2 0
    EXPECT_TRUE(fillModes_->Forget(7));
    const StripElements changed = ElementsOf(D3DFILL_WIREFRAME, 1, 5);
    EXPECT_EQ(Read(changed), (std::vector<uint16_t>{0, 1, 0, 2, 1, 2, 1, 2, 2, 0, 2, 0}));
}

}  // namespace
