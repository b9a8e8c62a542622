// The selection pass in the whole program on the headless host: the cursor is placed, frames
// are drawn and read back, and the spheres' colours are looked for where they are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "testing.h"
#include "tests/support/pixels.h"

namespace {

const uint32_t kClear = 0x333321;
const uint32_t kMarker = 0x00FF00;
const uint32_t kRed = 0xFF0000;
const uint32_t kLightRed = 0xFF7777;
const uint32_t kYellow = 0xFFFF00;

using pixels::Rgb;
using Colours = std::set<Rgb>;

struct Box {
    int x0, y0, x1, y1;  // right and bottom exclusive
};

// The colours drawn inside a box, leaving out the background and the marker.
Colours SphereColoursIn(const headless::Image& image, Box box) {
    Colours colours;
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, image.height); ++y)
        for (int x = std::max(box.x0, 0); x < std::min(box.x1, image.width); ++x) {
            const Rgb rgb(image.At(x, y));
            if (rgb != Rgb(kClear) && rgb != Rgb(kMarker)) colours.insert(rgb);
        }
    return colours;
}

// Where the spheres are drawn on a client area of width w and height h. The projection's
// aspect is 1, so x stretches with the width: A has semi-axes w/40 and h/40 about the centre;
// B's centre lands at (w/2 + 3w/22, 3h/11) with semi-axes of 1.5/11 of the half sizes.
Box SphereABox(int w, int h) { return {w / 2 - w / 30, h / 2 - h / 30, w / 2 + w / 30, h / 2 + h / 30}; }
Box SphereBBox(int w, int h) {
    const int cx = w / 2 + 3 * w / 22, cy = 3 * h / 11;
    return {cx - w / 12, cy - h / 12, cx + w / 12, cy + h / 12};
}

// Places the cursor at a client position of the main window.
void MoveCursorInClient(int x, int y) {
    host::Point origin = headless::MainWindow()->ClientOrigin();
    headless::MoveCursor(origin.x + x, origin.y + y);
}

// Runs the program on a client area of w x h and reads back one frame per cursor position.
std::vector<headless::Image> FramesWithCursorAt(int w, int h, const std::vector<POINT>& cursor) {
    std::vector<headless::Image> frames;
    headless::Script script;
    script.beforePump = [&](int pump) {
        if (pump == 1) {
            if (w != 600 || h != 600) headless::ResizeClient(w, h);
            MoveCursorInClient(cursor[0].x, cursor[0].y);
        }
    };
    script.afterPresent = [&](int frame) {
        if (frame < 2) return;  // the first frame may predate the resize
        headless::Image image;
        EXPECT_TRUE(headless::ReadFrame(&image));
        frames.push_back(image);
        if (frames.size() == cursor.size()) {
            headless::RequestClose();
            return;
        }
        MoveCursorInClient(cursor[frames.size()].x, cursor[frames.size()].y);
    };
    headless::Run run = headless::RunWinMain(script);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.overran);
    EXPECT_EQ(run.glErrors, 0);
    return frames;
}

class PickSceneTest : public ::testing::Test {
protected:
    void SetUp() override { headless::Install(); }
    void TearDown() override { headless::EndProcess(); }
};

struct Hover {
    std::string name;
    int w, h;
    POINT cursor;
    uint32_t colourA, colourB;
};

void PrintTo(const Hover& hover, std::ostream* out) { *out << hover.name; }

class HoverTest : public PickSceneTest, public ::testing::WithParamInterface<Hover> {};

TEST_P(HoverTest, SpheresAreYellowExactlyWhileTheSegmentPassesWithinTheirRadius) {
    const Hover& c = GetParam();
    std::vector<headless::Image> frames = FramesWithCursorAt(c.w, c.h, {c.cursor});
    ASSERT_EQ(frames.size(), 1u);
    const headless::Image& frame = frames[0];
    ASSERT_EQ(frame.width, c.w);
    ASSERT_EQ(frame.height, c.h);
    EXPECT_EQ(SphereColoursIn(frame, SphereABox(c.w, c.h)), Colours{Rgb(c.colourA)})
        << "sphere A; frame: " << pixels::Save(frame, "frame");
    EXPECT_EQ(SphereColoursIn(frame, SphereBBox(c.w, c.h)), Colours{Rgb(c.colourB)})
        << "sphere B; frame: " << pixels::Save(frame, "frame");
}

// The edge of A's hit region lies w/40 and h/40 from the centre; the cases stay 3 pixels off it.
INSTANTIATE_TEST_SUITE_P(
    Cursor, HoverTest,
    ::testing::Values(
        Hover{"Centre", 600, 600, {300, 300}, kYellow, kLightRed},
        Hover{"SphereBCentre", 600, 600, {300 + 3 * 600 / 22, 3 * 600 / 11}, kRed, kYellow},
        Hover{"Corner", 600, 600, {0, 0}, kRed, kLightRed},
        Hover{"FarOutsideTheWindow", 600, 600, {-5000, 4000}, kRed, kLightRed},
        Hover{"InsideARight", 600, 600, {300 + 15 - 3, 300}, kYellow, kLightRed},
        Hover{"OutsideARight", 600, 600, {300 + 15 + 3, 300}, kRed, kLightRed},
        Hover{"InsideABelow", 600, 600, {300, 300 + 15 - 3}, kYellow, kLightRed},
        Hover{"OutsideABelow", 600, 600, {300, 300 + 15 + 3}, kRed, kLightRed},
        Hover{"WideInsideARight", 960, 600, {480 + 24 - 3, 300}, kYellow, kLightRed},
        Hover{"WideOutsideARight", 960, 600, {480 + 24 + 3, 300}, kRed, kLightRed},
        Hover{"WideSphereBCentre", 960, 600, {480 + 3 * 960 / 22, 3 * 600 / 11}, kRed, kYellow},
        Hover{"TallInsideABelow", 600, 900, {300, 450 + 22 - 3}, kYellow, kLightRed},
        Hover{"TallOutsideABelow", 600, 900, {300, 450 + 22 + 3}, kRed, kLightRed},
        Hover{"TallSphereBCentre", 600, 900, {300 + 3 * 600 / 22, 3 * 900 / 11}, kRed, kYellow}),
    [](const ::testing::TestParamInfo<Hover>& hover) { return hover.param.name; });

TEST_F(PickSceneTest, MarkerIsCentredOnTheCursorOnAWideClientArea) {
    const POINT cursor{200, 150};
    std::vector<headless::Image> frames = FramesWithCursorAt(960, 600, {cursor});
    ASSERT_EQ(frames.size(), 1u);
    int count = 0;
    long sumX = 0, sumY = 0;
    for (int y = 0; y < frames[0].height; ++y)
        for (int x = 0; x < frames[0].width; ++x)
            if (Rgb(frames[0].At(x, y)) == Rgb(kMarker)) {
                ++count, sumX += x, sumY += y;
            }
    ASSERT_GT(count, 0) << "no marker; frame: " << pixels::Save(frames[0], "frame");
    EXPECT_NEAR(double(sumX) / count, cursor.x, 1.0)
        << "frame: " << pixels::Save(frames[0], "frame");
    EXPECT_NEAR(double(sumY) / count, cursor.y, 1.0)
        << "frame: " << pixels::Save(frames[0], "frame");
}

TEST_F(PickSceneTest, MovingOffASphereRestoresItsColourOnTheNextFrame) {
    const POINT onB{300 + 3 * 600 / 22, 3 * 600 / 11};
    std::vector<headless::Image> frames =
        FramesWithCursorAt(600, 600, {onB, {590, 590}, {300, 300}, onB});
    ASSERT_EQ(frames.size(), 4u);
    const uint32_t expectedB[] = {kYellow, kLightRed, kLightRed, kYellow};
    const uint32_t expectedA[] = {kRed, kRed, kYellow, kRed};
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::string name = "frame " + std::to_string(i);
        SCOPED_TRACE(name);
        EXPECT_EQ(SphereColoursIn(frames[i], SphereABox(600, 600)), Colours{Rgb(expectedA[i])})
            << "sphere A; frame: " << pixels::Save(frames[i], name);
        EXPECT_EQ(SphereColoursIn(frames[i], SphereBBox(600, 600)), Colours{Rgb(expectedB[i])})
            << "sphere B; frame: " << pixels::Save(frames[i], name);
    }
}

TEST_F(PickSceneTest, EmptyClientAreaHighlightsNothingAndTheProgramGoesOn) {
    int frames = 0;
    headless::Script script;
    script.beforePump = [](int pump) {
        if (pump == 1) headless::ResizeClient(0, 0);
    };
    script.afterPresent = [&](int frame) {
        frames = frame;
        if (frame == 5) headless::ResizeClient(600, 600);
        if (frame == 8) headless::RequestClose();
    };
    headless::StartTrace();
    headless::Run run = headless::RunWinMain(script);
    std::vector<std::string> trace = headless::StopTrace();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(frames, 8);
    const long draws = std::count(trace.begin(), trace.end(), "DrawIndexedPrimitive 5 0 208 0 388");
    EXPECT_EQ(draws, 3 * 8) << "all three spheres are drawn on every frame";
}

TEST_F(PickSceneTest, EachFrameReadsTheViewThenRecoloursAndDrawsThreeTimes) {
    headless::Script script;
    script.afterPresent = [](int frame) {
        if (frame == 1) headless::StartTrace();
        if (frame == 2) headless::RequestClose();
    };
    headless::RunWinMain(script);
    std::vector<std::string> frame;
    for (const std::string& line : headless::StopTrace()) {
        if (line == "Present") break;
        if (line == "GetTransform 2" || line == "VertexBuffer::Lock 0 0 0x0" ||
            line.rfind("SetTransform 256", 0) == 0 || line.rfind("DrawIndexedPrimitive", 0) == 0)
            frame.push_back(line);
    }
    const std::string draw = "DrawIndexedPrimitive 5 0 208 0 388";
    const std::string lock = "VertexBuffer::Lock 0 0 0x0", world = "SetTransform 256";
    EXPECT_EQ(frame, (std::vector<std::string>{"GetTransform 2", lock, world, draw, lock, world,
                                               draw, lock, world, draw}));
}

}  // namespace
