// Runs the real program on a private X server without a window manager and
// checks its window, its first frame and the ways of ending it, on each 3D
// device and on the one the program chooses by itself.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

#include "program_look.h"
#include "tests/support/devices.h"
#include "tests/support/scene.h"
#include "x_session.h"

namespace {

using e2e::ExitedWith;
using e2e::kBackground;
using e2e::kBackgroundSamples;
using e2e::kClientArea;
using e2e::kExitTimeout;
using e2e::kFrameTimeout;
using e2e::kHovered;
using e2e::kStartTimeout;
using e2e::kTitle;
using e2e::milliseconds;
using e2e::ShownColour;
using e2e::Point;
using e2e::Rect;
using e2e::Rgb;

const Rgb kRootBackground{0, 0, 0};
const e2e::ExitResult kStillRunning{e2e::ExitResult::Kind::TimedOut, 0};

// The value of MOUSEPICKING_DEVICE; empty leaves the choice to the program.
class MousePickingWindow : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        x_ = std::make_unique<e2e::XvfbServer>();
        // Outside the window, so that pointer events come only from the tests.
        x_->Xdotool({"mousemove", "0", "0"});
        program_ = std::make_unique<e2e::RunningProgram>(
            e2e::ProgramOn(*x_, runtimeDir_.Path(), GetParam()), "mousepicking");
        ASSERT_TRUE(x_->FindViewableWindow(kTitle, kStartTimeout).has_value())
            << "no window named \"" << kTitle << "\" shown\n"
            << Diagnostics();
        ASSERT_TRUE(DrawnSomething());
        ASSERT_TRUE(OnTheDeviceAskedFor());
        const auto settled = x_->FindViewableWindow(kTitle, kStartTimeout);
        ASSERT_TRUE(settled.has_value()) << "window gone after drawing\n" << Diagnostics();
        window_ = *settled;
    }

    std::string Diagnostics() { return program_->Report(); }

    Point ToScreen(Point client) const {
        return {kClientArea.x + client.x, kClientArea.y + client.y};
    }

    // SDL may replace its first window before drawing, so the window is only
    // trusted once something other than the black root shows through.
    ::testing::AssertionResult DrawnSomething() {
        const Point probe = ToScreen(kBackgroundSamples[0]);
        const Rgb seen =
            x_->WaitForPixelOtherThan(probe.x, probe.y, kRootBackground, kFrameTimeout);
        if (seen == kRootBackground) {
            return ::testing::AssertionFailure() << "nothing drawn\n" << Diagnostics();
        }
        if (!program_->Running()) return ::testing::AssertionFailure() << Diagnostics();
        return ::testing::AssertionSuccess();
    }

    // A device the setting names is the one taken, and the program says so; with no setting,
    // some device is taken.
    ::testing::AssertionResult OnTheDeviceAskedFor() {
        const std::string errors = program_->StderrText();
        if (errors.find("3D device unavailable") != std::string::npos)
            return ::testing::AssertionFailure() << "no device\n" << Diagnostics();
        const std::string device = GetParam();
        if (!device.empty() &&
            errors.find("3D device: " + device + " (set by") == std::string::npos)
            return ::testing::AssertionFailure() << "not on " << device << "\n" << Diagnostics();
        return ::testing::AssertionSuccess();
    }

    // Where the sphere is drawn, as a screen rectangle.
    Rect BoxOf(const scene::Sphere& sphere) const {
        const Rect box = e2e::BoxOf(sphere);
        const Point corner = ToScreen({box.x, box.y});
        return {corner.x, corner.y, box.width, box.height};
    }

    // Frames follow the pointer within a frame or two; this waits for one that shows it.
    bool WaitForColour(const Rect& area, Rgb colour, bool present) {
        return x_->WaitForColour(area, colour, present, kFrameTimeout);
    }

    void MovePointerTo(Point client) {
        const Point onScreen = ToScreen(client);
        x_->Xdotool({"mousemove", std::to_string(onScreen.x), std::to_string(onScreen.y)});
    }

    e2e::TempDir runtimeDir_;
    std::unique_ptr<e2e::XvfbServer> x_;
    std::unique_ptr<e2e::RunningProgram> program_;
    Window window_ = 0;
};

TEST_P(MousePickingWindow, OpensAtFixedPlaceWithFixedClientSize) {
    EXPECT_EQ(x_->ClientRect(window_), kClientArea) << Diagnostics();
}

TEST_P(MousePickingWindow, ClearsBackgroundToDarkOlive) {
    for (const Point sample : kBackgroundSamples) {
        SCOPED_TRACE(::testing::Message()
                     << "client point (" << sample.x << ", " << sample.y << ")");
        const Point onScreen = ToScreen(sample);
        EXPECT_EQ(x_->WaitForPixel(onScreen.x, onScreen.y, kBackground, kFrameTimeout),
                  kBackground)
            << Diagnostics();
    }
    const std::string shot = x_->SavePng(x_->Grab(kClientArea), "client-area");
    std::cout << "client area saved to " << shot << "\n";
}

TEST_P(MousePickingWindow, ShowsTheOverlayTextInTheTopLeftCornerOnly) {
    const Rgb kText = ShownColour(scene::kText);
    const int kOverlaySize = scene::kOverlaySize;
    const e2e::Image client = x_->Grab(kClientArea);
    int inside = 0, outside = 0;
    for (int y = 0; y < client.height; ++y) {
        for (int x = 0; x < client.width; ++x) {
            if (client.At(x, y) != kText) continue;
            (x < kOverlaySize && y < kOverlaySize ? inside : outside)++;
        }
    }
    std::cout << "client area saved to " << x_->SavePng(client, "client-area") << "\n";
    EXPECT_GT(inside, 100) << "the stems of two lines of bold text\n" << Diagnostics();
    EXPECT_EQ(outside, 0);
}

// The pointer crosses the background, then rests on each sphere's centre: that sphere turns
// yellow and the others keep their colours; the overlay text stays in the top-left corner,
// clear of them all. With the pointer in the far corner nothing is lit, and the program still
// runs.
TEST_P(MousePickingWindow, HoveredSphereTurnsYellowUnderThePointerAndTheProgramKeepsRunning) {
    for (const Point sample : kBackgroundSamples) MovePointerTo(sample);
    for (const scene::Sphere& hovered : scene::kSpheres) {
        SCOPED_TRACE(std::string("pointer on sphere ") + hovered.name);
        MovePointerTo(e2e::CentreOf(hovered));
        EXPECT_TRUE(WaitForColour(BoxOf(hovered), kHovered, true)) << Diagnostics();
        for (const scene::Sphere& other : scene::kSpheres) {
            if (&other == &hovered) continue;
            EXPECT_TRUE(WaitForColour(BoxOf(other), kHovered, false)) << other.name;
            EXPECT_GT(x_->Count(BoxOf(other), ShownColour(other.colour)), 0) << other.name;
        }
        x_->SavePng(x_->Grab(kClientArea), std::string("sphere-") + hovered.name +
                                                          "-hovered");
    }

    MovePointerTo({kClientArea.width - 1, kClientArea.height - 1});
    EXPECT_TRUE(WaitForColour(kClientArea, kHovered, false))
        << "a sphere stays yellow with the pointer in the corner";
    EXPECT_EQ(program_->WaitExit(milliseconds(500)), kStillRunning) << Diagnostics();
}

TEST_P(MousePickingWindow, EscapeEndsWithExitCodeZero) {
    // Keys go to the focused window; with no window manager nobody else gives it the focus.
    x_->Xdotool({"windowfocus", "--sync", std::to_string(window_)});
    // Held as a hand holds it: a frame must see the key down, and a press and release that
    // arrive together are both handled before the next frame.
    x_->Xdotool({"keydown", "Escape"});
    EXPECT_EQ(program_->WaitExit(kExitTimeout), ExitedWith(0)) << Diagnostics();
    x_->Xdotool({"keyup", "Escape"});
}

TEST_P(MousePickingWindow, CloseRequestEndsWithExitCodeZero) {
    ASSERT_TRUE(x_->SupportsCloseRequest(window_))
        << "WM_DELETE_WINDOW missing from WM_PROTOCOLS\n"
        << Diagnostics();
    x_->SendCloseRequest(window_);
    EXPECT_EQ(program_->WaitExit(kExitTimeout), ExitedWith(0)) << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(EachDevice, MousePickingWindow,
                         ::testing::ValuesIn(devices::EachAndChosen()),
                         [](const ::testing::TestParamInfo<const char*>& device) {
                             return *device.param ? std::string(device.param)
                                                  : std::string("chosen");
                         });

}  // namespace
