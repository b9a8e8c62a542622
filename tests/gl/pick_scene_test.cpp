// The selection pass in the whole program on the headless host: the cursor is placed, frames
// are drawn and read back, and the spheres' colours are looked for where they are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "testing.h"
#include "tests/support/pixels.h"
#include "tests/support/scene.h"

namespace {

using pixels::Rgb;
using scene::kSphereA;
using scene::kSphereB;
using Colours = std::set<Rgb>;

// The colours drawn inside a box, leaving out the background and the marker.
Colours SphereColoursIn(const headless::Image& image, scene::Box box) {
    Colours colours;
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, image.height); ++y)
        for (int x = std::max(box.x0, 0); x < std::min(box.x1, image.width); ++x) {
            const Rgb rgb(image.At(x, y));
            if (rgb != Rgb(scene::kClear) && rgb != Rgb(scene::kMarker)) colours.insert(rgb);
        }
    return colours;
}

// The bounds of the pixels of one colour inside a box, right and bottom exclusive.
scene::Box BoundsOf(const headless::Image& image, scene::Box box, Rgb colour) {
    scene::Box bounds{box.x1, box.y1, box.x0, box.y0};
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, image.height); ++y)
        for (int x = std::max(box.x0, 0); x < std::min(box.x1, image.width); ++x)
            if (Rgb(image.At(x, y)) == colour) {
                bounds.x0 = std::min(bounds.x0, x), bounds.x1 = std::max(bounds.x1, x + 1);
                bounds.y0 = std::min(bounds.y0, y), bounds.y1 = std::max(bounds.y1, y + 1);
            }
    return bounds;
}

// Expects each sphere where the camera puts it, and nothing else there, in the colour it has
// while `hovered` is under the cursor. Its pixels reach its outline on every side within two
// back-buffer pixels, as the mesh's facets and the rasterisers' rounding allow.
void ExpectSpheresShownHovering(const headless::Image& frame, const scene::Sphere* hovered,
                                const std::string& name) {
    const double toleranceX = 2.0 * frame.width / scene::kClientSize;
    const double toleranceY = 2.0 * frame.height / scene::kClientSize;
    for (const scene::Sphere& sphere : scene::kSpheres) {
        SCOPED_TRACE(std::string("sphere ") + sphere.name);
        const scene::Box box = scene::ScreenBox(sphere, frame.width, frame.height);
        const Rgb colour(scene::ColourOf(sphere, hovered));
        EXPECT_EQ(SphereColoursIn(frame, box), Colours{colour})
            << "frame: " << pixels::Save(frame, name);
        const scene::Box drawn = BoundsOf(frame, box, colour);
        const scene::Extent outline = scene::Outline(sphere, frame.width, frame.height);
        EXPECT_NEAR(drawn.x0, outline.left, toleranceX) << "frame: " << pixels::Save(frame, name);
        EXPECT_NEAR(drawn.y0, outline.top, toleranceY) << "frame: " << pixels::Save(frame, name);
        EXPECT_NEAR(drawn.x1, outline.right, toleranceX) << "frame: " << pixels::Save(frame, name);
        EXPECT_NEAR(drawn.y1, outline.bottom, toleranceY)
            << "frame: " << pixels::Save(frame, name);
    }
}

POINT OnCentre(const scene::Sphere& sphere, int w, int h) {
    const scene::Pixel centre = scene::Centre(sphere, w, h);
    return {centre.x, centre.y};
}

// `offset` pixels beyond the right edge of the sphere's outline (negative: inside it), level
// with its centre.
POINT RightOf(const scene::Sphere& sphere, int w, int h, double offset) {
    return {static_cast<int>(scene::Outline(sphere, w, h).right + offset),
            scene::Centre(sphere, w, h).y};
}

// `offset` pixels below the bottom of the sphere's outline, straight below its centre.
POINT Below(const scene::Sphere& sphere, int w, int h, double offset) {
    return {scene::Centre(sphere, w, h).x,
            static_cast<int>(scene::Outline(sphere, w, h).bottom + offset)};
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

// The marker and the pickable spheres, all with the one mesh.
const int kSpheresDrawn = 1 + static_cast<int>(std::size(scene::kSpheres));
const seam::Call kDrawSphere{"DrawIndexedPrimitive", {5, 0, 208, 0, 388}};

class PickSceneTest : public ::testing::Test {
protected:
    void SetUp() override { headless::Install(); }
    void TearDown() override { headless::EndProcess(); }
};

struct Hover {
    std::string name;
    int w, h;
    POINT cursor;
    const scene::Sphere* hovered;  // null: none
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
    ExpectSpheresShownHovering(frame, c.hovered, "frame");
}

// The cases near A's edge stay 3 pixels off its outline.
INSTANTIATE_TEST_SUITE_P(
    Cursor, HoverTest,
    ::testing::Values(
        Hover{"Centre", 600, 600, OnCentre(kSphereA, 600, 600), &kSphereA},
        Hover{"SphereBCentre", 600, 600, OnCentre(kSphereB, 600, 600), &kSphereB},
        Hover{"Corner", 600, 600, {0, 0}, nullptr},
        Hover{"FarOutsideTheWindow", 600, 600, {-5000, 4000}, nullptr},
        // As far off as the SDL host puts a pointer it cannot follow outside the window.
        Hover{"OffEveryScreen", 600, 600, {-32768, -32768}, nullptr},
        Hover{"InsideARight", 600, 600, RightOf(kSphereA, 600, 600, -3), &kSphereA},
        Hover{"OutsideARight", 600, 600, RightOf(kSphereA, 600, 600, 3), nullptr},
        Hover{"InsideABelow", 600, 600, Below(kSphereA, 600, 600, -3), &kSphereA},
        Hover{"OutsideABelow", 600, 600, Below(kSphereA, 600, 600, 3), nullptr},
        Hover{"WideInsideARight", 960, 600, RightOf(kSphereA, 960, 600, -3), &kSphereA},
        Hover{"WideOutsideARight", 960, 600, RightOf(kSphereA, 960, 600, 3), nullptr},
        Hover{"WideSphereBCentre", 960, 600, OnCentre(kSphereB, 960, 600), &kSphereB},
        Hover{"TallInsideABelow", 600, 900, Below(kSphereA, 600, 900, -3), &kSphereA},
        Hover{"TallOutsideABelow", 600, 900, Below(kSphereA, 600, 900, 3), nullptr},
        Hover{"TallSphereBCentre", 600, 900, OnCentre(kSphereB, 600, 900), &kSphereB}),
    [](const ::testing::TestParamInfo<Hover>& hover) { return hover.param.name; });

TEST_F(PickSceneTest, MarkerIsCentredOnTheCursorOnAWideClientArea) {
    const POINT cursor{200, 150};
    std::vector<headless::Image> frames = FramesWithCursorAt(960, 600, {cursor});
    ASSERT_EQ(frames.size(), 1u);
    int count = 0;
    long sumX = 0, sumY = 0;
    for (int y = 0; y < frames[0].height; ++y)
        for (int x = 0; x < frames[0].width; ++x)
            if (Rgb(frames[0].At(x, y)) == Rgb(scene::kMarker)) {
                ++count, sumX += x, sumY += y;
            }
    ASSERT_GT(count, 0) << "no marker; frame: " << pixels::Save(frames[0], "frame");
    EXPECT_NEAR(double(sumX) / count, cursor.x, 1.0)
        << "frame: " << pixels::Save(frames[0], "frame");
    EXPECT_NEAR(double(sumY) / count, cursor.y, 1.0)
        << "frame: " << pixels::Save(frames[0], "frame");
}

TEST_F(PickSceneTest, MovingOffASphereRestoresItsColourOnTheNextFrame) {
    const POINT onB = OnCentre(kSphereB, 600, 600);
    const POINT onA = OnCentre(kSphereA, 600, 600);
    std::vector<headless::Image> frames = FramesWithCursorAt(600, 600, {onB, {590, 590}, onA, onB});
    ASSERT_EQ(frames.size(), 4u);
    const scene::Sphere* const hovered[] = {&kSphereB, nullptr, &kSphereA, &kSphereB};
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::string name = "frame " + std::to_string(i);
        SCOPED_TRACE(name);
        ExpectSpheresShownHovering(frames[i], hovered[i], name);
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
    seam::Trace trace = headless::StopTrace();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(frames, 8);
    const long draws = std::count(trace.begin(), trace.end(), kDrawSphere);
    EXPECT_EQ(draws, kSpheresDrawn * 8) << "the marker and every sphere on every frame";
}

TEST_F(PickSceneTest, EachFrameReadsTheViewThenRecoloursAndDrawsTheMarkerAndEverySphere) {
    headless::Script script;
    script.afterPresent = [](int frame) {
        if (frame == 1) headless::StartTrace();
        if (frame == 2) headless::RequestClose();
    };
    headless::RunWinMain(script);
    const seam::Call readView{"GetTransform", {2}};
    const seam::Call lock{"VertexBuffer::Lock", {0, 0, 0}}, world{"SetTransform", {256}};
    seam::Trace frame;
    for (const seam::Call& call : headless::StopTrace()) {
        if (call.name == "Present") break;
        if (call == readView || call == lock || call == world ||
            call.name == "DrawIndexedPrimitive")
            frame.push_back(call);
    }
    seam::Trace expected = {readView};
    for (int i = 0; i < kSpheresDrawn; ++i)
        expected.insert(expected.end(), {lock, world, kDrawSphere});
    EXPECT_EQ(frame, expected);
}

}  // namespace
