// The headless host's window pixels, by which device tests judge a software device's frames.
// The window shows only the rectangles it is sent, until it loses what it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"

namespace {

// Shown tells the two colours apart by exact value, so any other pixel, such as one never written,
// comes out as '?'.
const uint32_t kOld = 0xFF112233, kNew = 0xFF445566;
const int kWidth = 4, kHeight = 3;

class HeadlessPixelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cast down is unchecked and holds because host_ is a HeadlessHost. The tests need the
        // headless type for Expose, LosePixels and shownLast.
        window_ = std::static_pointer_cast<host::HeadlessWindow>(
            host_.CreateWindow("Pixels", 0, 0, kWidth, kHeight, false));
        std::string error;
        surface_ = host::CreateSurface<host::PixelSurface>(host_, window_, &error);
        ASSERT_TRUE(surface_) << error;
    }

    // Locks the memory and fills it.
    void Draw(uint32_t colour) {
        host::PixelView view = surface_->Lock();
        // The fill below writes twelve pixels as one run, ignoring the pitch, so the size must be
        // exactly 4 by 3.
        ASSERT_EQ(view.size.width * view.size.height, kWidth * kHeight);
        std::fill(view.pixels, view.pixels + kWidth * kHeight, colour);
    }

    // The shown pixels as rows of 'o' (old), 'n' (new) and '?' (anything else).
    std::vector<std::string> Shown() {
        host::PixelView view;
        EXPECT_TRUE(surface_->ReadShown(&view));
        std::vector<std::string> rows;
        for (int y = 0; y < view.size.height; ++y) {
            std::string row;
            for (int x = 0; x < view.size.width; ++x) {
                // Rows start pitch pixels apart, which need not equal the width.
                uint32_t pixel = view.pixels[y * view.pitch + x];
                row += pixel == kOld ? 'o' : pixel == kNew ? 'n' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Declared first so that it is destroyed last, after the surface and the window made from it.
    host::HeadlessHost host_;
    std::shared_ptr<host::HeadlessWindow> window_;
    std::unique_ptr<host::PixelSurface> surface_;
};

TEST_F(HeadlessPixelsTest, TheWindowShowsOnlyTheRectanglesItIsSent) {
    Draw(kOld);
    // No rectangles are given, yet the whole frame shows, because the memory has not been shown
    // before.
    surface_->Present(nullptr, 0);
    EXPECT_EQ(Shown(), std::vector<std::string>({"oooo", "oooo", "oooo"})) << "new memory";
    Draw(kNew);
    // Right and bottom edges are exclusive: {1, 0, 3, 2} covers columns 1 and 2 of rows 0 and 1,
    // and {3, 2, 9, 9} is cut down to the single pixel (3, 2).
    const host::Rect changed[] = {{1, 0, 3, 2}, {3, 2, 9, 9}};  // the second clipped to the window
    surface_->Present(changed, 2);
    EXPECT_EQ(Shown(), std::vector<std::string>({"onno", "onno", "ooon"}));
    surface_->Present(nullptr, 0);
    EXPECT_EQ(Shown(), std::vector<std::string>({"onno", "onno", "ooon"})) << "nothing sent";
}

TEST_F(HeadlessPixelsTest, AWindowThatLostWhatItShowedIsShownWhole) {
    struct Case {
        const char* what;
        void (*lose)(host::HeadlessWindow*);
    };
    const Case cases[] = {
        {"exposed", [](host::HeadlessWindow* w) { w->Expose(); }},
        {"memory lost", [](host::HeadlessWindow* w) { w->LosePixels(); }},
    };
    for (const Case& c : cases) {
        Draw(kOld);
        surface_->Present(nullptr, 0);
        c.lose(window_.get());
        Draw(kNew);
        // Again no rectangles are sent, so only the loss just before can make the whole window
        // show the new colour.
        surface_->Present(nullptr, 0);
        EXPECT_EQ(Shown(), std::vector<std::string>({"nnnn", "nnnn", "nnnn"})) << c.what;
        EXPECT_EQ(window_->shownLast().size(), 1u) << c.what << ": recorded as one rectangle";
    }
}

TEST_F(HeadlessPixelsTest, AResizedWindowShowsNothingOfItsOldFrameUntilItIsSent) {
    Draw(kOld);
    surface_->Present(nullptr, 0);
    // One row taller, so Shown must return four rows, none of them holding a pixel of the old
    // frame.
    window_->SetClientSize({kWidth, kHeight + 1});
    host::PixelView view = surface_->Lock();
    EXPECT_TRUE(view.fresh);
    EXPECT_EQ(Shown(), std::vector<std::string>({"????", "????", "????", "????"}));
}

}  // namespace
