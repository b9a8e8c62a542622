// The real program on X servers other than a 24-bit screen with GLX, as a user can meet them:
// a server without GLX (some remote and minimal ones), a depth-8 screen and a depth-30 one.
// Each shows the scene in its window in the screen's own pixels and ends on Escape. And the
// software device, taken by itself or by the setting, loads none of OpenGL and starts no
// thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "d3d8/gpu_nodes.h"
#include "program_look.h"
#include "tests/support/scene.h"
#include "x_session.h"

namespace {

using e2e::ExitedWith;
using e2e::kBackground;
using e2e::kExitTimeout;
using e2e::kFrameTimeout;
using e2e::kStartTimeout;
using e2e::kTitle;
using e2e::milliseconds;
using e2e::ShownColour;
using e2e::Rect;
using e2e::Rgb;


// The program on its own X server, the pointer outside its window, the device its own choice
// or the one named.
class ProgramOnX {
public:
    ProgramOnX(std::vector<std::string> xvfbArgs, const std::string& device)
        : x_(std::move(xvfbArgs)) {
        x_.Xdotool({"mousemove", "0", "0"});
        program_ = std::make_unique<e2e::RunningProgram>(
            e2e::ProgramOn(x_, runtime_.Path(), device), "mousepicking");
    }

    std::string Diagnostics() {
        std::ostringstream text;
        text << "program " << program_->WaitExit(milliseconds(0)) << "\nits stderr:\n"
             << program_->StderrText();
        return text.str();
    }

    // The shown window, once it shows the background colour as the screen shows it at every
    // sample: a frame can reach the server in several requests.
    ::testing::AssertionResult WaitForFirstFrame(Window* shown) {
        const auto window = x_.FindViewableWindow(kTitle, kStartTimeout);
        if (!window) return ::testing::AssertionFailure() << "no window shown\n" << Diagnostics();
        *shown = *window;
        const Rgb background = e2e::AsShown(kBackground, x_.MasksOf(*window));
        const auto deadline = std::chrono::steady_clock::now() + kFrameTimeout;
        std::ostringstream wrong;
        do {
            wrong.str("");
            for (const e2e::Point sample : e2e::kBackgroundSamples) {
                const Rgb seen = x_.GrabWindow(*window, {sample.x, sample.y, 1, 1}).At(0, 0);
                if (seen != background)
                    wrong << "at client (" << sample.x << ", " << sample.y << ") " << seen
                          << ", not " << background << "\n";
            }
            if (wrong.str().empty()) return ::testing::AssertionSuccess();
        } while (std::chrono::steady_clock::now() < deadline);
        return ::testing::AssertionFailure() << wrong.str() << Diagnostics();
    }

    e2e::XvfbServer& X() { return x_; }
    e2e::RunningProgram& Program() { return *program_; }

private:
    e2e::TempDir runtime_;
    e2e::XvfbServer x_;
    std::unique_ptr<e2e::RunningProgram> program_;
};

struct Screen {
    const char* name;
    std::vector<std::string> xvfbArgs;
};

void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.name; }

class OnScreen : public ::testing::TestWithParam<Screen> {};

TEST_P(OnScreen, ShowsTheSceneInTheScreensPixelsAndEndsOnEscape) {
    ProgramOnX run(GetParam().xvfbArgs, "");
    Window window = 0;
    ASSERT_TRUE(run.WaitForFirstFrame(&window));
    const e2e::ChannelMasks masks = run.X().MasksOf(window);
    for (const scene::Sphere& sphere : scene::kSpheres) {
        const Rgb colour = e2e::AsShown(ShownColour(sphere.colour), masks);
        EXPECT_GT(e2e::CountOf(run.X().GrabWindow(window, e2e::BoxOf(sphere)), colour), 0)
            << "sphere " << sphere.name << ", not hovered";
    }
    std::cout << "client area saved to "
              << run.X().SavePng(run.X().GrabWindow(window), "client-area") << "\n";
    const std::string errors = run.Program().StderrText();
    EXPECT_EQ(errors.find("3D device unavailable"), std::string::npos) << errors;
    EXPECT_LE(std::count(errors.begin(), errors.end(), '\n'), 1) << "at most why: " << errors;

    run.X().Xdotool({"windowfocus", "--sync", std::to_string(window)});
    run.X().Xdotool({"keydown", "Escape"});
    EXPECT_EQ(run.Program().WaitExit(kExitTimeout), ExitedWith(0)) << run.Diagnostics();
    run.X().Xdotool({"keyup", "Escape"});
}

INSTANTIATE_TEST_SUITE_P(
    Unusual, OnScreen,
    ::testing::Values(Screen{"WithoutGlx", {"-extension", "GLX"}},
                      Screen{"Depth8", {"-screen", "0", "1024x768x8"}},
                      Screen{"Depth30", {"-screen", "0", "1024x768x30"}}),
    [](const ::testing::TestParamInfo<Screen>& screen) { return std::string(screen.param.name); });

// A window of the test's over the client area, white, then gone again: the X server keeps no
// copy of what it covered.
void CoverAndUncover(e2e::XvfbServer& x, Window window) {
    Display* display = x.XDisplay();
    const Rect client = x.ClientRect(window);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    const Window cover = XCreateWindow(
        display, DefaultRootWindow(display), client.x, client.y, unsigned(client.width),
        unsigned(client.height), 0, CopyFromParent, InputOutput, CopyFromParent,
        CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    std::this_thread::sleep_for(milliseconds(200));
    XDestroyWindow(display, cover);
    XSync(display, False);
}

// The software device shows a frame that repeats the last one by sending nothing. Once the
// window has lost what it showed, the whole frame is sent again. Tested on the window surface
// SDL keeps (a 24-bit screen) and on the image the host converts and puts itself (depth 30).
class Uncovered : public ::testing::TestWithParam<Screen> {};

TEST_P(Uncovered, WindowShowsTheSceneAgain) {
    ProgramOnX run(GetParam().xvfbArgs, "software");
    Window window = 0;
    ASSERT_TRUE(run.WaitForFirstFrame(&window));
    CoverAndUncover(run.X(), window);
    ASSERT_TRUE(run.WaitForFirstFrame(&window)) << "the background is not shown again";
    const Rgb white = e2e::AsShown({255, 255, 255}, run.X().MasksOf(window));
    const e2e::Image shown = run.X().GrabWindow(window);
    EXPECT_EQ(e2e::CountOf(shown, white), 0)
        << "what covered it stays; client area saved to " << run.X().SavePng(shown, "uncovered");
    run.X().SendCloseRequest(window);
    EXPECT_EQ(run.Program().WaitExit(kExitTimeout), ExitedWith(0)) << run.Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(
    Software, Uncovered,
    ::testing::Values(Screen{"Depth24", {}}, Screen{"Depth30", {"-screen", "0", "1024x768x30"}}),
    [](const ::testing::TestParamInfo<Screen>& screen) { return std::string(screen.param.name); });

// The value of MOUSEPICKING_DEVICE; empty leaves the choice to the program.
class SoftwareDevice : public ::testing::TestWithParam<const char*> {};

TEST_P(SoftwareDevice, LoadsNoOpenGlAndStartsNoThread) {
    const std::string device = GetParam();
    if (device.empty() && d3d8::AnyGpuDeviceNode())
        GTEST_SKIP() << "with a GPU the program may choose OpenGL";
    ProgramOnX run({}, device);
    Window window = 0;
    ASSERT_TRUE(run.WaitForFirstFrame(&window));
    const std::string proc = "/proc/" + std::to_string(run.Program().Pid());
    int threads = 0;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task")) {
        (void)task;
        ++threads;
    }
    EXPECT_EQ(threads, 1);
    std::ifstream maps(proc + "/maps");
    std::string line;
    std::vector<std::string> gl;
    for (const char* name : {"/libGL", "/libEGL", "/libOpenGL", "_dri.so", "/libLLVM",
                             "/libgallium"}) {
        maps.clear();
        maps.seekg(0);
        while (std::getline(maps, line)) {
            if (line.find(name) != std::string::npos) gl.push_back(line);
        }
    }
    EXPECT_TRUE(gl.empty()) << "mapped: " << gl.front();
    run.X().SendCloseRequest(window);
    EXPECT_EQ(run.Program().WaitExit(kExitTimeout), ExitedWith(0)) << run.Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(TakenBy, SoftwareDevice, ::testing::Values("software", ""),
                         [](const ::testing::TestParamInfo<const char*>& device) {
                             return *device.param ? std::string("Setting")
                                                  : std::string("Program");
                         });

}  // namespace
