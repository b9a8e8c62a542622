// The real program where its surroundings fail it: started with standard streams closed,
// under an address-space limit, with its X server dying or dropping it at points of start-up,
// with its window destroyed by another client or made larger than a device can draw. Each ends
// in a window that shows the scene, or in one line of ours and an exit status; never in a
// signal or a hang.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "d3d8/gpu_nodes.h"
#include "program_look.h"
#include "program_said.h"
#include "tests/support/devices.h"
#include "tests/support/scene.h"
#include "x_session.h"

namespace {

using e2e::ExitedWith;
using e2e::LinesOf;
using e2e::OnlyOurLines;
using e2e::StartsWith;
using e2e::kBackground;
using e2e::kTitle;
using e2e::milliseconds;
using e2e::Rgb;

const e2e::Rect kClientArea{100, 100, scene::kClientSize, scene::kClientSize};
const milliseconds kStartTimeout(10000);
const milliseconds kFrameTimeout(5000);
const milliseconds kExitTimeout(5000);

std::string Binary() {
    const char* binary = std::getenv("MOUSEPICKING_BINARY");
    return binary ? binary : "";
}

// The program on its own Xvfb, the pointer outside its window so that no sphere is lit.
class ProgramOnX : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Binary().empty()) << "MOUSEPICKING_BINARY must name the program to test";
        x_ = std::make_unique<e2e::XvfbServer>();
        x_->Xdotool({"mousemove", "0", "0"});
    }

    // A shell starts it as a user's would, with `setup` (a limit) done first and the
    // redirections applied, then becomes the program.
    void Start(const std::string& device, const std::string& setup = "",
               const std::string& redirections = "") {
        const std::string script = setup + "exec \"$0\" " + redirections;
        std::vector<std::pair<std::string, std::string>> env = {
            {"DISPLAY", x_->DisplayName()},
            {"XDG_RUNTIME_DIR", runtime_.Path()},
            {"SDL_VIDEODRIVER", "x11"},
            {"MOUSEPICKING_DEVICE", device}};
        program_ = std::make_unique<e2e::RunningProgram>(
            e2e::Command{"sh", {"-c", script, Binary()}, env}, "mousepicking");
    }

    std::string Diagnostics() {
        std::ostringstream text;
        text << "program " << program_->WaitExit(milliseconds(0)) << "\nits stderr:\n"
             << program_->StderrText();
        return text.str();
    }

    ::testing::AssertionResult FindWindow() {
        const auto window = x_->FindViewableWindow(kTitle, kStartTimeout);
        if (!window) return ::testing::AssertionFailure() << "no window shown\n" << Diagnostics();
        window_ = *window;
        return ::testing::AssertionSuccess();
    }

    // Where sphere A is drawn, on the screen.
    static e2e::Rect SphereA() {
        const e2e::Rect box = e2e::BoxOf(scene::kSphereA);
        return {kClientArea.x + box.x, kClientArea.y + box.y, box.width, box.height};
    }

    // The background at the client area's edge, and sphere A in its own colour.
    ::testing::AssertionResult ShowsTheScene(const std::string& name) {
        const e2e::Point sample = e2e::kBackgroundSamples[0];
        const Rgb edge = x_->WaitForPixel(kClientArea.x + sample.x, kClientArea.y + sample.y,
                                            kBackground, kFrameTimeout);
        const int red = x_->Count(SphereA(), e2e::ShownColour(scene::kSphereA.colour));
        if (edge == kBackground && red > 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "background at the edge " << edge << " (want " << kBackground << "), " << red
               << " pixels of sphere A's colour round it; client area saved to "
               << x_->SavePng(x_->Grab(kClientArea), name) << "\n"
               << Diagnostics();
    }

    e2e::TempDir runtime_;
    std::unique_ptr<e2e::XvfbServer> x_;
    std::unique_ptr<e2e::RunningProgram> program_;
    Window window_ = 0;
};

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

// The software device says it was chosen as soon as it is: the line that would land in the
// display connection if that had taken standard error's number.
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

// ---- An address-space limit ---------------------------------------------------------------

struct Limit {
    int megabytes;
    const char* device;  // MOUSEPICKING_DEVICE; empty: the program chooses
    const char* said;    // how the one line about the device begins
};

const char kSoftwareSet[] = "3D device: software (set by MOUSEPICKING_DEVICE)";
const char kOpenGlUnavailable[] = "3D device unavailable: OpenGL needs about ";
const char kSoftwareForOpenGl[] = "3D device: software (OpenGL unavailable: OpenGL needs about ";

// OpenGL on Mesa takes several hundred megabytes of address space before it draws anything;
// the software device needs a few.
const Limit kLimits[] = {
    {400, "software", kSoftwareSet},
    {400, "opengl", kOpenGlUnavailable},
    {400, "", kSoftwareForOpenGl},
    {300, "software", kSoftwareSet},
    {300, "opengl", kOpenGlUnavailable},
    {300, "", kSoftwareForOpenGl},
    {200, "software", kSoftwareSet},
    {200, "opengl", kOpenGlUnavailable},
    {200, "", kSoftwareForOpenGl},
};

void PrintTo(const Limit& limit, std::ostream* out) {
    *out << "ulimit -v " << limit.megabytes * 1024 << ", device \"" << limit.device << "\"";
}

class AddressSpaceLimitTest : public ProgramOnX, public ::testing::WithParamInterface<Limit> {};

// The device missing, the window stays empty, Escape does nothing (the program looks at the
// key after drawing a frame, and draws none) and the window still closes normally.
TEST_P(AddressSpaceLimitTest, GivesTheSceneOrOneLineAndTheWindowStillCloses) {
    const Limit& limit = GetParam();
    Start(limit.device, "ulimit -v " + std::to_string(limit.megabytes * 1024) + " && ");
    ASSERT_TRUE(FindWindow());
    if (StartsWith(limit.said, "3D device: ")) {
        EXPECT_TRUE(ShowsTheScene("client-area"));
    } else {
        x_->Xdotool({"windowfocus", "--sync", std::to_string(window_)});
        x_->Xdotool({"keydown", "Escape"});
        EXPECT_EQ(program_->WaitExit(milliseconds(500)).kind, e2e::ExitResult::Kind::TimedOut)
            << Diagnostics();
        x_->Xdotool({"keyup", "Escape"});
    }
    ASSERT_TRUE(program_->Running()) << Diagnostics();
    x_->SendCloseRequest(window_);
    EXPECT_EQ(program_->WaitExit(kExitTimeout), ExitedWith(0)) << Diagnostics();
    const std::string errors = program_->StderrText();
    EXPECT_TRUE(OnlyOurLines(errors));
    const std::vector<std::string> lines = LinesOf(errors);
    // With no GPU node the program takes the software device without a word, OpenGL untried.
    if (!*limit.device && !d3d8::AnyGpuDeviceNode()) {
        EXPECT_TRUE(lines.empty()) << errors;
        return;
    }
    ASSERT_EQ(lines.size(), 1u) << errors;
    EXPECT_TRUE(StartsWith(lines[0], limit.said)) << errors;
}

INSTANTIATE_TEST_SUITE_P(UlimitV, AddressSpaceLimitTest, ::testing::ValuesIn(kLimits),
                         [](const ::testing::TestParamInfo<Limit>& limit) {
                             const std::string device = *limit.param.device ? limit.param.device
                                                                            : "chosen";
                             return std::to_string(limit.param.megabytes) + "MB_" + device;
                         });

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

// Another client destroying the window leaves every request of the program's about it an error
// that nobody expects.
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
    // OpenGL says where its frames go once: the frames it drew too large were never shown.
    const std::string device = GetParam();
    EXPECT_EQ(errors, "3D device: " + device +
                          " (set by MOUSEPICKING_DEVICE), back buffer 600 x 600\n" +
                          (device == "opengl" ? devices::kFramesIntoWindow : ""));
}

INSTANTIATE_TEST_SUITE_P(EachDevice, OversizedWindowTest, ::testing::ValuesIn(devices::kAll),
                         [](const ::testing::TestParamInfo<const char*>& device) {
                             return std::string(device.param);
                         });

}  // namespace
