// The whole program on each device and on the reference device: the same scripted frames must
// agree, colour for colour, within a pixel, so no device can drift from the reference unseen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "testing.h"
#include "tests/support/devices.h"
#include "tests/support/pixels.h"
#include "tests/support/program_frame.h"
#include "tests/support/scene.h"

namespace {

// How far a lit pixel may lie from the other device's pixels of its colour, in back-buffer
// pixels: line rasterisers may round a pixel centre on a line either way. A stretched frame
// widens that by the stretch.
const int kPixelTolerance = 1;

struct Tolerance {
    int x, y;
};

Tolerance InWindowPixels(const headless::Image& image) {
    auto scaled = [](int size) {
        return static_cast<int>(std::ceil(double(kPixelTolerance) * size / scene::kClientSize));
    };
    return {scaled(image.width), scaled(image.height)};
}

// The overlay's text: the same coverage blended on both devices, rounded either way.
const pixels::Tolerance kTextBlending{"the same text blended on each device", 2, false};

bool InOverlay(const headless::Image& image, int x, int y) {
    return x < scene::OverlayExtent(image.width) && y < scene::OverlayExtent(image.height);
}

headless::Image Overlay(const headless::Image& image) {
    return pixels::Crop(image, 0, 0, scene::OverlayExtent(image.width),
                        scene::OverlayExtent(image.height));
}

uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

struct Shot {
    const char* name;
    int clientWidth, clientHeight;  // the window starts at 600 x 600 and is resized to this
    int cursorX, cursorY;           // client coordinates
    const scene::Sphere* hovered;   // the sphere under the cursor, null for none
};

// A shot with the cursor on the centre of a sphere.
Shot OverSphere(const char* name, int w, int h, const scene::Sphere& sphere) {
    const scene::Pixel centre = scene::Centre(sphere, w, h);
    return {name, w, h, centre.x, centre.y, &sphere};
}

// The colours a shot must show: the marker, and each sphere in its colour for the shot.
std::vector<uint32_t> Shown(const Shot& shot) {
    std::vector<uint32_t> shown = {scene::kMarker};
    for (const scene::Sphere& sphere : scene::kSpheres)
        shown.push_back(scene::ColourOf(sphere, shot.hovered));
    return shown;
}

void PrintTo(const Shot& shot, std::ostream* out) { *out << shot.name; }

bool LitWithin(const headless::Image& image, int x, int y, uint32_t colour) {
    Tolerance tolerance = InWindowPixels(image);
    for (int dy = -tolerance.y; dy <= tolerance.y; ++dy) {
        for (int dx = -tolerance.x; dx <= tolerance.x; ++dx) {
            int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
            if (Rgb(image.At(px, py)) == colour) return true;
        }
    }
    return false;
}

// Pixels of the colour in `frame`, outside the overlay, with none of it near them in `other`.
int StrayPixels(const headless::Image& frame, const headless::Image& other, uint32_t colour) {
    int stray = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            if (InOverlay(frame, x, y)) continue;
            if (Rgb(frame.At(x, y)) == colour && !LitWithin(other, x, y, colour)) ++stray;
        }
    }
    return stray;
}

// Pixels of the colour outside the overlay.
int Count(const headless::Image& image, uint32_t colour) {
    int count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            count += !InOverlay(image, x, y) && Rgb(image.At(x, y)) == colour;
    return count;
}

int OutsideOverlay(const headless::Image& image) {
    int count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) count += !InOverlay(image, x, y);
    return count;
}

// Overlay pixels that are not the background.
int TextPixels(const headless::Image& image) {
    int text = 0;
    for (uint32_t pixel : Overlay(image).pixels) text += Rgb(pixel) != scene::kClear;
    return text;
}

// Every device but the reference, each held to the reference.
std::vector<const char*> Compared() {
    std::vector<const char*> compared;
    for (const char* device : devices::kAll) {
        if (std::string(device) != devices::kReference) compared.push_back(device);
    }
    return compared;
}

class CrossDeviceTest : public ::testing::TestWithParam<std::tuple<const char*, Shot>> {
protected:
    void TearDown() override { headless::EndProcess(); }
};

TEST_P(CrossDeviceTest, EachDeviceDrawsTheReferenceFrame) {
    const char* const device = std::get<0>(GetParam());
    const char* const reference = devices::kReference;
    const Shot& shot = std::get<1>(GetParam());
    auto drawn = [&](const char* on) {
        return program_frame::Drawn(on, shot.clientWidth, shot.clientHeight, shot.cursorX,
                                    shot.cursorY);
    };
    headless::Image other = drawn(device);
    headless::Image ref = drawn(reference);
    ASSERT_EQ(other.width, shot.clientWidth);
    ASSERT_EQ(other.height, shot.clientHeight);
    ASSERT_EQ(ref.width, other.width);
    ASSERT_EQ(ref.height, other.height);

    // Written only when a check below fails, and then once.
    std::string frames;
    auto savedFrames = [&] {
        if (frames.empty())
            frames = std::string(device) + " " + pixels::Save(other, device) + ", " + reference +
                     " " + pixels::Save(ref, reference);
        return frames;
    };
    int sceneAndClear[2] = {Count(other, scene::kClear), Count(ref, scene::kClear)};
    for (uint32_t colour : scene::Colours()) {
        sceneAndClear[0] += Count(other, colour);
        sceneAndClear[1] += Count(ref, colour);
        EXPECT_EQ(StrayPixels(other, ref, colour), 0)
            << pixels::Rgb(colour) << " on " << device << " only; " << savedFrames();
        EXPECT_EQ(StrayPixels(ref, other, colour), 0)
            << pixels::Rgb(colour) << " on " << reference << " only; " << savedFrames();
    }
    EXPECT_EQ(sceneAndClear[0], OutsideOverlay(other))
        << device << ": only the clear and scene colours; " << savedFrames();
    EXPECT_EQ(sceneAndClear[1], OutsideOverlay(ref))
        << reference << ": only the clear and scene colours; " << savedFrames();
    EXPECT_TRUE(pixels::SameImage(Overlay(ref), Overlay(other), kTextBlending,
                                  "the overlay's text, " + std::string(reference) + " against " +
                                      device));
    EXPECT_GT(TextPixels(other), 100) << "two lines of text in the overlay; " << savedFrames();
    for (uint32_t colour : Shown(shot)) {
        EXPECT_GT(Count(ref, colour), 0) << pixels::Rgb(colour) << "; " << savedFrames();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shots, CrossDeviceTest,
    ::testing::Combine(
        ::testing::ValuesIn(Compared()),
        ::testing::Values(
            OverSphere("SquareOverSphereA", 600, 600, scene::kSphereA),
            OverSphere("SquareOverSphereB", 600, 600, scene::kSphereB),
            Shot{"SquareOverNothing", 600, 600, 100, 500, nullptr},
            // Twice as wide, so that the stretch drops no row or column that either device lit.
            OverSphere("WideOverSphereA", 1200, 600, scene::kSphereA),
            Shot{"WideOverNothing", 1200, 600, 150, 500, nullptr})),
    [](const ::testing::TestParamInfo<std::tuple<const char*, Shot>>& param) {
        return std::string(std::get<0>(param.param)) + "_" + std::get<1>(param.param).name;
    });

}  // namespace
