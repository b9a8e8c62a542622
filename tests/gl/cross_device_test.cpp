// The whole program on each device and on the reference device: the same scripted frames must
// agree, colour for colour, within a pixel, so no device can drift from the reference unseen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "testing.h"
#include "tests/support/cross_device.h"
#include "tests/support/devices.h"
#include "tests/support/pixels.h"
#include "tests/support/program_frame.h"
#include "tests/support/scene.h"

namespace {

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

// Overlay pixels that are not the background.
int TextPixels(const headless::Image& image) {
    int text = 0;
    for (uint32_t pixel : cross_device::Overlay(image).pixels)
        text += pixels::Rgb(pixel) != pixels::Rgb(scene::kClear);
    return text;
}

// Every device but the reference, each compared with the reference.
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
    EXPECT_TRUE(cross_device::SameShot(other, device, ref, reference));
    EXPECT_GT(TextPixels(other), 100) << "two lines of text in the overlay; " << savedFrames();
    for (uint32_t colour : Shown(shot)) {
        EXPECT_GT(cross_device::CountInScene(ref, colour), 0)
            << pixels::Rgb(colour) << "; " << savedFrames();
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
