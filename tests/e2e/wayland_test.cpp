// Runs the real program on weston, natively on Wayland and as an X11 client of XWayland, on
// each 3D device: its window is found on weston's output by the colour it clears to, a sphere
// lights under the pointer and none once the pointer has left, and Escape and the close button
// end it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <tuple>

#include "program_look.h"
#include "tests/support/devices.h"
#include "tests/support/scene.h"
#include "weston_session.h"

namespace e2e {
namespace {

// No frame is asked of the client area: weston's decorations are drawn outside it.
const int kClientSize = scene::kClientSize;
const milliseconds kWindowTimeout(10000);
const milliseconds kFrameTimeout(5000);
const milliseconds kExitTimeout(5000);

// The close button's middle from the client area's top-right corner: in libdecor's title bar
// on a native window, in weston's frame round an XWayland one.
const Point kCloseButtonFromTopRight{-14, -12};

struct Path {
    const char* name;
    bool xwayland;
};

using PathAndDevice = std::tuple<Path, const char*>;

std::string NameOf(const PathAndDevice& param) {
    return std::string(std::get<0>(param).name) + "_" + std::get<1>(param);
}

void PrintTo(const PathAndDevice& param, std::ostream* out) { *out << NameOf(param); }

// The bounding box of the pixels of a colour; empty when there are none.
Rect BoundsOf(const Image& image, Rgb colour) {
    int left = image.width, top = image.height, right = -1, bottom = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.At(x, y) != colour) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

class OnWeston : public ::testing::TestWithParam<PathAndDevice> {
protected:
    bool xwayland() const { return std::get<0>(GetParam()).xwayland; }
    std::string device() const { return std::get<1>(GetParam()); }

    void SetUp() override {
        const char* binary = std::getenv("MOUSEPICKING_BINARY");
        ASSERT_NE(binary, nullptr) << "MOUSEPICKING_BINARY must name the program to test";
        weston_ = std::make_unique<WestonSession>(xwayland());
        Environment environment = weston_->ClientEnvironment(xwayland());
        environment.push_back({"LP_NUM_THREADS", "2"});
        environment.push_back({"MOUSEPICKING_DEVICE", device()});
        program_ = std::make_unique<RunningProgram>(Command{binary, {}, environment},
                                                         "mousepicking");
        client_ = WaitForClientArea();
        ASSERT_EQ(client_.width, kClientSize) << "client area " << client_ << "\n" << Diagnostics();
        ASSERT_EQ(client_.height, kClientSize) << Diagnostics();
        ASSERT_NE(program_->StderrText().find("3D device: " + device() + " (set by"),
                  std::string::npos)
            << "not on " << device() << "\n" << Diagnostics();
        if (xwayland()) {
            ASSERT_TRUE(weston_->XwaylandHasWindow(kTitle)) << "not an X11 window\n"
                                                              << Diagnostics();
        }
    }

    std::string Diagnostics() {
        return program_->Report() + "\n" + weston_->Report() + "\nscreen saved to " +
               X().SavePng(X().Grab(WestonSession::Output()), "screen");
    }

    XvfbServer& X() { return weston_->X(); }

    // weston places the window where it likes; its client area is where the clear colour is,
    // once the whole of it shows.
    Rect WaitForClientArea() {
        const auto deadline = std::chrono::steady_clock::now() + kWindowTimeout;
        Rect found;
        do {
            found = BoundsOf(X().Grab(WestonSession::Output()), kBackground);
            if (found.width == kClientSize && found.height == kClientSize) break;
        } while (std::chrono::steady_clock::now() < deadline);
        return found;
    }

    Point ToOutput(Point client) const { return {client_.x + client.x, client_.y + client.y}; }

    // Where the sphere is drawn, on weston's output.
    Rect BoxOnOutput(const scene::Sphere& sphere) const {
        const Rect box = BoxOf(sphere);
        const Point corner = ToOutput({box.x, box.y});
        return {corner.x, corner.y, box.width, box.height};
    }

    void MovePointerTo(Point client) {
        const Point onOutput = ToOutput(client);
        weston_->MovePointer(onOutput.x, onOutput.y);
    }

    // The corner of weston's output farthest from the window: on weston's desktop.
    void MovePointerOffTheWindow() {
        const Rect output = WestonSession::Output();
        const int inset = 10;
        const bool left = client_.x + client_.width / 2 > output.width / 2;
        const bool top = client_.y + client_.height / 2 > output.height / 2;
        weston_->MovePointer(left ? inset : output.width - inset,
                              top ? inset : output.height - inset);
    }

    std::unique_ptr<WestonSession> weston_;
    std::unique_ptr<RunningProgram> program_;
    Rect client_;
};

TEST_P(OnWeston, ShowsItsClientAreaClearedToDarkOlive) {
    for (const Point sample : kBackgroundSamples) {
        const Point onOutput = ToOutput(sample);
        EXPECT_EQ(X().Pixel(onOutput.x, onOutput.y), kBackground)
            << "client point (" << sample.x << ", " << sample.y << ")";
    }
    std::cout << "client area saved to " << X().SavePng(X().Grab(client_), "client-area") << "\n";
}

TEST_P(OnWeston, HoveredSphereTurnsYellowAndNoneOnceThePointerHasLeft) {
    const Rect sphereA = BoxOnOutput(scene::kSphereA);
    const Rect sphereB = BoxOnOutput(scene::kSphereB);

    MovePointerTo(CentreOf(scene::kSphereA));
    EXPECT_TRUE(X().WaitForColour(sphereA, kHovered, true, kFrameTimeout)) << Diagnostics();
    EXPECT_EQ(X().Count(sphereB, kHovered), 0);

    MovePointerTo(CentreOf(scene::kSphereB));
    EXPECT_TRUE(X().WaitForColour(sphereB, kHovered, true, kFrameTimeout)) << Diagnostics();
    EXPECT_TRUE(X().WaitForColour(sphereA, kHovered, false, kFrameTimeout)) << Diagnostics();

    // Straight from sphere B, where the last position the window saw lights it.
    MovePointerOffTheWindow();
    EXPECT_TRUE(X().WaitForColour(client_, kHovered, false, kFrameTimeout))
        << "a sphere stays yellow after the pointer has left\n" << Diagnostics();
    EXPECT_TRUE(X().WaitForColour(client_, kMarker, false, kFrameTimeout))
        << "the marker stays where the pointer left\n" << Diagnostics();
    EXPECT_TRUE(program_->Running()) << Diagnostics();
}

TEST_P(OnWeston, EscapeEndsWithExitCodeZero) {
    // Keys reach weston while the pointer is over weston's window; weston gives them to the
    // window it activated when it mapped it.
    MovePointerTo(kBackgroundSamples[0]);
    // Held as a hand holds it: a frame must see the key down.
    X().Xdotool({"keydown", "Escape"});
    EXPECT_EQ(program_->WaitExit(kExitTimeout), ExitedWith(0)) << Diagnostics();
    X().Xdotool({"keyup", "Escape"});
}

TEST_P(OnWeston, CloseButtonEndsWithExitCodeZero) {
    MovePointerTo({kClientSize + kCloseButtonFromTopRight.x, kCloseButtonFromTopRight.y});
    weston_->Click();
    EXPECT_EQ(program_->WaitExit(kExitTimeout), ExitedWith(0)) << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(
    EachPathAndDevice, OnWeston,
    ::testing::Combine(::testing::Values(Path{"Wayland", false}, Path{"XWayland", true}),
                       ::testing::ValuesIn(devices::kAll)),
    [](const ::testing::TestParamInfo<PathAndDevice>& param) { return NameOf(param.param); });

}  // namespace
}  // namespace e2e
