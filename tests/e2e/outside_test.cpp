// What happens to the program from outside: no display, signals from a terminal, and a real
// window manager that frames the window and closes it.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "program_on_x.h"
#include "x_session.h"

namespace {

using e2e::Binary;
using e2e::ExitedWith;
using e2e::kExitTimeout;
using e2e::kStartTimeout;
using e2e::kTitle;

struct NoDisplay {
    const char* name;
    std::vector<std::string> unset;  // from the environment the tests run in
    bool noServerOnDisplay;          // DISPLAY names a display no server answers on
};

void PrintTo(const NoDisplay& none, std::ostream* out) { *out << none.name; }

class WithoutADisplay : public ::testing::TestWithParam<NoDisplay> {};

// SDL would fall back to a driver that shows nothing; libwayland, asked for a compositor with
// no XDG_RUNTIME_DIR to find it in, would say so in a line of its own.
TEST_P(WithoutADisplay, ItSaysSoOnceAndFails) {
    ASSERT_FALSE(Binary().empty()) << "MOUSEPICKING_BINARY must name the program to test";
    e2e::TempDir runtime;
    e2e::Command command{"env", {}, {}};
    for (const std::string& name : GetParam().unset)
        command.args.insert(command.args.end(), {"-u", name});
    command.args.push_back(Binary());
    if (GetParam().noServerOnDisplay)
        command.env = {{"DISPLAY", ":65000"}, {"XDG_RUNTIME_DIR", runtime.Path()}};
    e2e::RunningProgram program(command, "mousepicking");
    const e2e::ExitResult result = program.WaitExit(kExitTimeout);
    EXPECT_EQ(result.kind, e2e::ExitResult::Kind::Exited) << result;
    EXPECT_NE(result.value, 0);
    const std::string errors = program.StderrText();
    EXPECT_EQ(errors.rfind("mousepicking: no display can be opened", 0), 0u) << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line: " << errors;
}

const char* const kWaylandSettings[] = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER"};

INSTANTIATE_TEST_SUITE_P(
    Outside, WithoutADisplay,
    ::testing::Values(
        NoDisplay{"NoServerOnDisplay", {std::begin(kWaylandSettings), std::end(kWaylandSettings)},
                  true},
        NoDisplay{"NothingSet", {"DISPLAY", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                                 "SDL_VIDEODRIVER"},
                  false}),
    [](const ::testing::TestParamInfo<NoDisplay>& none) { return std::string(none.param.name); });

// The program running on its own X server, optionally under a window manager.
class RunningOnX : public ::testing::Test {
protected:
    void Start(bool withWindowManager) {
        x_ = std::make_unique<e2e::XvfbServer>();
        if (withWindowManager) windowManager_ = e2e::StartWindowManager(*x_, "jwm", runtime_.Path());
        program_ = std::make_unique<e2e::RunningProgram>(
            e2e::ProgramOn(*x_, runtime_.Path(), ""), "mousepicking");
        const auto window = x_->FindViewableWindow(kTitle, kStartTimeout);
        ASSERT_TRUE(window.has_value()) << "no window shown\n" << program_->StderrText();
        window_ = *window;
    }

    e2e::TempDir runtime_;
    std::unique_ptr<e2e::XvfbServer> x_;
    std::unique_ptr<e2e::RunningProgram> windowManager_;
    std::unique_ptr<e2e::RunningProgram> program_;
    Window window_ = 0;
};

class SignalTest : public RunningOnX, public ::testing::WithParamInterface<int> {};

TEST_P(SignalTest, EndsTheProgramWithExitCodeZero) {
    Start(false);
    program_->SendSignal(GetParam());
    EXPECT_EQ(program_->WaitExit(kExitTimeout), ExitedWith(0)) << program_->StderrText();
}

INSTANTIATE_TEST_SUITE_P(Terminal, SignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& signal) {
                             return std::string(signal.param == SIGINT ? "Interrupt" : "Terminate");
                         });

TEST_F(RunningOnX, UnderAWindowManagerItPicksUnderThePointerAndClosesWhenAsked) {
    Start(true);
    ASSERT_TRUE(windowManager_->Running()) << windowManager_->StderrText();
    // The frame is inside the 600 x 600, so the client area is smaller and not square. The
    // window is refitted once the window manager has told the frame's size.
    e2e::Rect client = x_->ClientRect(window_);
    for (int attempt = 0; attempt < 200 && client.height == 600; ++attempt) {
        usleep(10000);
        client = x_->ClientRect(window_);
    }
    ASSERT_LT(client.height, 600) << "the frame is not counted in the window's size";
    EXPECT_NE(client.width, client.height);
    const int cx = client.x + client.width / 2, cy = client.y + client.height / 2;
    x_->Xdotool({"mousemove", std::to_string(cx), std::to_string(cy)});
    const e2e::Rgb yellow{0xFF, 0xFF, 0x00};
    bool lit = false;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!lit && std::chrono::steady_clock::now() < deadline) {
        const e2e::Image around = x_->Grab({cx - 20, cy - 20, 40, 40});
        for (const e2e::Rgb pixel : around.pixels) lit = lit || pixel == yellow;
    }
    EXPECT_TRUE(lit) << "sphere A is not yellow under the pointer at the client's centre "
                     << client << "; screen saved to "
                     << x_->SavePng(x_->Grab({0, 0, 800, 800}), "screen");

    x_->AskWindowManagerToClose(window_);
    EXPECT_EQ(program_->WaitExit(kExitTimeout), ExitedWith(0)) << program_->StderrText();
}

}  // namespace
