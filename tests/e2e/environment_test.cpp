// The real program where its surroundings fail it: started with standard streams closed, with
// its X server dying or dropping it at points of start-up, with its window destroyed by another
// client or made larger than a device can draw. Each run must end in a window that shows the
// scene, or in one line of ours and an exit status; never in a signal or a hang.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "program_on_x.h"
#include "tests/support/devices.h"
#include "tests/support/scene.h"

namespace {

using e2e::ExitedWith;
using e2e::kClientArea;
using e2e::kConnectionLost;
using e2e::kExitTimeout;
using e2e::kFrameTimeout;
using e2e::kNoDisplay;
using e2e::LinesOf;
using e2e::milliseconds;
using e2e::OnlyOurLines;
using e2e::ProgramOnX;
using e2e::StartsWith;

// ---- Standard streams closed at start-up ------------------------------------------------

struct ClosedStreams {
    const char* name;
    const char* redirections;
    std::vector<int> closed;
};

enum class Ending { Escape, CloseRequest, Terminate };
const char* const kEndingNames[] = {"Escape", "CloseRequest", "Terminate"};

void PrintTo(const ClosedStreams& streams, std::ostream* out) { *out << streams.redirections; }
void PrintTo(Ending ending, std::ostream* out) { *out << kEndingNames[static_cast<int>(ending)]; }

const ClosedStreams kClosedStreams[] = {
    {"StandardError", "2>&-", {2}},
    {"AllThree", "<&- >&- 2>&-", {0, 1, 2}},
};

class ClosedStreamsTest
    : public ProgramOnX,
      public ::testing::WithParamInterface<std::tuple<ClosedStreams, Ending>> {};

// The software device says it was chosen as soon as it is. That line would land in the display
// connection if the connection had taken standard error's descriptor.
TEST_P(ClosedStreamsTest, TheyLeadToTheNullDeviceAndTheProgramStillEnds) {
    const auto& [streams, ending] = GetParam();
    Start("software", "", streams.redirections);
    ASSERT_TRUE(FindWindow());
    ASSERT_TRUE(ShowsTheScene("client-area"));
    for (int stream : streams.closed) {
        const std::string link = "/proc/" + std::to_string(program_->Pid()) + "/fd/" +
                                 std::to_string(stream);
        char target[256] = {};
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << link;
        EXPECT_STREQ(target, "/dev/null") << "descriptor " << stream;
    }
    switch (ending) {
        case Ending::Escape:
            x_->Xdotool({"windowfocus", "--sync", std::to_string(window_)});
            x_->Xdotool({"keydown", "Escape"});
            break;
        case Ending::CloseRequest:
            x_->SendCloseRequest(window_);
            break;
        case Ending::Terminate:
            program_->SendSignal(SIGTERM);
            break;
    }
    EXPECT_EQ(program_->WaitExit(kExitTimeout), ExitedWith(0));
    if (ending == Ending::Escape) x_->Xdotool({"keyup", "Escape"});
}

std::string ClosedStreamsName(
    const ::testing::TestParamInfo<std::tuple<ClosedStreams, Ending>>& info) {
    return std::string(std::get<0>(info.param).name) + "Closed_" +
           kEndingNames[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    AtStartUp, ClosedStreamsTest,
    ::testing::Combine(::testing::ValuesIn(kClosedStreams),
                       ::testing::Values(Ending::Escape, Ending::CloseRequest, Ending::Terminate)),
    ClosedStreamsName);

// ---- The X server lost --------------------------------------------------------------------

enum class Loss { ServerKilled, ConnectionDropped };

struct LossPoint {
    const char* name;
    Loss loss;
    int afterMs;  // after the program started; -1: once its window shows the scene
};

// From before it connects, through SDL's and GLX's set-up (20 to 50 ms here), to a program
// that is drawing.
const LossPoint kLossPoints[] = {
    {"KilledAtOnce", Loss::ServerKilled, 0},
    {"KilledAfter20ms", Loss::ServerKilled, 20},
    {"KilledAfter35ms", Loss::ServerKilled, 35},
    {"KilledAfter50ms", Loss::ServerKilled, 50},
    {"KilledAfter100ms", Loss::ServerKilled, 100},
    {"KilledAfter300ms", Loss::ServerKilled, 300},
    {"KilledWhileDrawing", Loss::ServerKilled, -1},
    {"ConnectionDroppedWhileDrawing", Loss::ConnectionDropped, -1},
};

void PrintTo(const LossPoint& point, std::ostream* out) { *out << point.name; }

class LostServerTest
    : public ProgramOnX,
      public ::testing::WithParamInterface<std::tuple<LossPoint, const char*>> {};

TEST_P(LostServerTest, EndsWithOneLineAndExitStatusOne) {
    const auto& [point, device] = GetParam();
    Start(device);
    if (point.afterMs >= 0) {
        std::this_thread::sleep_for(milliseconds(point.afterMs));
    } else {
        ASSERT_TRUE(FindWindow());
        ASSERT_TRUE(ShowsTheScene("client-area"));
    }
    if (point.loss == Loss::ConnectionDropped) {
        XKillClient(x_->XDisplay(), window_);
        XSync(x_->XDisplay(), False);
    } else {
        x_->KillServer();
    }
    EXPECT_EQ(program_->WaitExit(kExitTimeout), ExitedWith(1)) << Diagnostics();
    EXPECT_TRUE(e2e::SaidTheConnectionWasLost(program_->StderrText(), point.afterMs >= 0));
}

INSTANTIATE_TEST_SUITE_P(
    AtPointsOfStartUp, LostServerTest,
    ::testing::Combine(::testing::ValuesIn(kLossPoints), ::testing::ValuesIn(devices::kAll)),
    [](const ::testing::TestParamInfo<std::tuple<LossPoint, const char*>>& loss) {
        return std::string(std::get<0>(loss.param).name) + "_" + std::get<1>(loss.param);
    });

// When another client destroys the window, every request the program makes about it is an
// error that nobody expects.
class DestroyedWindowTest : public ProgramOnX, public ::testing::WithParamInterface<const char*> {};

TEST_P(DestroyedWindowTest, EndsWithOneLineAndExitStatusOne) {
    Start(GetParam());
    ASSERT_TRUE(FindWindow());
    ASSERT_TRUE(ShowsTheScene("client-area"));
    XDestroyWindow(x_->XDisplay(), window_);
    XSync(x_->XDisplay(), False);
    EXPECT_EQ(program_->WaitExit(kExitTimeout), ExitedWith(1)) << Diagnostics();
    const std::string errors = program_->StderrText();
    EXPECT_TRUE(OnlyOurLines(errors));
    const std::vector<std::string> lines = LinesOf(errors);
    ASSERT_FALSE(lines.empty()) << "nothing said";
    EXPECT_TRUE(StartsWith(lines.back(), "mousepicking: X error: ")) << errors;
}

INSTANTIATE_TEST_SUITE_P(ByAnotherClient, DestroyedWindowTest,
                         ::testing::ValuesIn(devices::kAll),
                         [](const ::testing::TestParamInfo<const char*>& device) {
                             return std::string(device.param);
                         });

// ---- A window larger than a device draws ------------------------------------------------------

class OversizedWindowTest : public ProgramOnX, public ::testing::WithParamInterface<const char*> {};

// 32767 is the largest size X takes; OpenGL draws at most 16384 here, and the software
// device's surface would take 4 GB.
TEST_P(OversizedWindowTest, IsShownNothingThenTheSceneOnceItShrinks) {
    Start(GetParam());
    ASSERT_TRUE(FindWindow());
    ASSERT_TRUE(ShowsTheScene("before"));
    XResizeWindow(x_->XDisplay(), window_, 32767, 32767);
    XSync(x_->XDisplay(), False);
    std::this_thread::sleep_for(milliseconds(1000));  // frames at that size
    ASSERT_TRUE(program_->Running()) << Diagnostics();
    EXPECT_EQ(x_->ClientRect(window_).width, 32767);
    XResizeWindow(x_->XDisplay(), window_, kClientArea.width, kClientArea.height);
    XSync(x_->XDisplay(), False);
    EXPECT_TRUE(ShowsTheScene("after"));
    // New frames, not the last one before the resize left on the screen: the pointer lights
    // the sphere under it.
    const e2e::Point centre = e2e::CentreOf(scene::kSphereA);
    x_->Xdotool({"mousemove", std::to_string(kClientArea.x + centre.x),
                 std::to_string(kClientArea.y + centre.y)});
    EXPECT_TRUE(x_->WaitForColour(SphereA(), e2e::kHovered, true, kFrameTimeout))
        << "no new frame; client area saved to "
        << x_->SavePng(x_->Grab(kClientArea), "hovered");
    x_->SendCloseRequest(window_);
    EXPECT_EQ(program_->WaitExit(kExitTimeout), ExitedWith(0)) << Diagnostics();
    const std::string errors = program_->StderrText();
    EXPECT_TRUE(OnlyOurLines(errors));
    // OpenGL says only once where its frames go: the frames it drew too large were never shown.
    const std::string device = GetParam();
    EXPECT_EQ(errors, e2e::DeviceSetLine(device) + "\n" +
                          (device == "opengl" ? devices::kFramesIntoWindow : ""));
}

INSTANTIATE_TEST_SUITE_P(EachDevice, OversizedWindowTest, ::testing::ValuesIn(devices::kAll),
                         [](const ::testing::TestParamInfo<const char*>& device) {
                             return std::string(device.param);
                         });

}  // namespace
