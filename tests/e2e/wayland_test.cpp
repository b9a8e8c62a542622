// Runs the real program on weston, natively on Wayland and as an X11 client of XWayland, on
// each 3D device. Its window is found on weston's output by the colour it clears to. A sphere
// lights under the pointer, and none once the pointer has left. Escape and the close button
// end it, and it says nothing but which device it took. When weston ends under it, at points
// of its start-up or while it draws, the program ends with one line and exit status 1, as it
// does where no thread can be made.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "pids_group.h"
#include "program_look.h"
#include "program_said.h"
#include "tests/support/devices.h"
#include "tests/support/scene.h"
#include "weston_session.h"

namespace e2e {
namespace {

// No frame is asked of the client area: weston's decorations are drawn outside it.
const int kClientSize = scene::kClientSize;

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
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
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

// xkbcommon, which reads the keys on Wayland, reads Xlib's compose file too. OpenGL, when the
// setting names it, also says where it draws its frames.
TEST_P(OnWeston, SaysOnlyWhichDeviceItTookOnStandardError) {
    const std::string drawn = device() == "opengl" ? devices::kFramesIntoWindow : "";
    EXPECT_EQ(program_->StderrText(), DeviceSetLine(device()) + "\n" + drawn);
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

    // Straight from sphere B, so that the last position the window saw would light it.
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

struct CompositorLoss {
    const char* name;
    int signal;
    int afterMs;  // after the program started; -1: once it draws
};

// From SDL's start (weston answers in a few milliseconds here) through the window being shown
// (which waits for weston) to a program that is drawing.
const CompositorLoss kCompositorLosses[] = {
    {"KilledAfter50ms", SIGKILL, 50},   {"KilledAfter100ms", SIGKILL, 100},
    {"KilledAfter200ms", SIGKILL, 200}, {"KilledAfter300ms", SIGKILL, 300},
    {"KilledAfter400ms", SIGKILL, 400}, {"KilledWhileDrawing", SIGKILL, -1},
    {"TerminatedWhileDrawing", SIGTERM, -1},
};

using LossAndDevice = std::tuple<CompositorLoss, const char*>;

void PrintTo(const LossAndDevice& param, std::ostream* out) {
    *out << std::get<0>(param).name << " " << std::get<1>(param);
}

class CompositorLostTest : public ::testing::TestWithParam<LossAndDevice> {};

TEST_P(CompositorLostTest, EndsWithOneLineAndExitStatusOne) {
    const auto& [loss, device] = GetParam();
    const char* binary = std::getenv("MOUSEPICKING_BINARY");
    ASSERT_NE(binary, nullptr) << "MOUSEPICKING_BINARY must name the program to test";
    WestonSession weston(false);
    Environment environment = weston.ClientEnvironment(false);
    environment.push_back({"LP_NUM_THREADS", "2"});
    environment.push_back({"MOUSEPICKING_DEVICE", device});
    RunningProgram program(Command{binary, {}, environment}, "mousepicking");
    if (loss.afterMs >= 0) {
        std::this_thread::sleep_for(milliseconds(loss.afterMs));
    } else {
        ASSERT_TRUE(weston.X().WaitForColour(WestonSession::Output(), kBackground, true,
                                             kStartTimeout))
            << "nothing drawn\n" << program.Report();
    }
    weston.EndCompositor(loss.signal);
    EXPECT_EQ(program.WaitExit(kExitTimeout), ExitedWith(1)) << program.Report();
    const std::string errors = program.StderrText();
    EXPECT_TRUE(SaidTheConnectionWasLost(errors, loss.afterMs >= 0));
    // When weston is lost at a set time, the device may not have been made yet, or may have
    // failed because of the loss.
    if (loss.afterMs < 0) {
        EXPECT_NE(errors.find("3D device: " + std::string(device) + " (set by"), std::string::npos)
            << "not on " << device << "\n" << errors;
    }
}

INSTANTIATE_TEST_SUITE_P(
    NativelyOnWayland, CompositorLostTest,
    ::testing::Combine(::testing::ValuesIn(kCompositorLosses), ::testing::ValuesIn(devices::kAll)),
    [](const ::testing::TestParamInfo<LossAndDevice>& param) {
        return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param);
    });

// A native Wayland window is decorated by libdecor, whose fonts abort in GLib where no thread
// can be made. The program ends in one line of its own instead, before any window is made.
TEST(NoThreadOnWayland, EndsWithOneLineAndExitStatusOne) {
    const char* binary = std::getenv("MOUSEPICKING_BINARY");
    ASSERT_NE(binary, nullptr) << "MOUSEPICKING_BINARY must name the program to test";
    WestonSession weston(false);
    Environment environment = weston.ClientEnvironment(false);
    environment.push_back({"MOUSEPICKING_DEVICE", "software"});
    const PidsGroup oneTask(1);
    if (!oneTask.Made()) GTEST_SKIP() << "no control group of the pids controller may be made here";
    RunningProgram program(
        Command{"sh", {"-c", oneTask.Entry() + "exec \"$0\"", binary}, environment},
        "mousepicking");
    EXPECT_EQ(program.WaitExit(kExitTimeout), ExitedWith(1)) << program.Report();
    EXPECT_EQ(LinesOf(program.StderrText()),
              std::vector<std::string>{"mousepicking: no thread can be made (ulimit -u, or a "
                                       "control group's pids.max), and a Wayland window needs "
                                       "threads"})
        << program.Report();
}

}  // namespace
}  // namespace e2e
