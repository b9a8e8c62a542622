// The program under window managers' frames. The device is sized from the client area the
// frame leaves, whether the manager tells its frame before mapping the window or only after.
// It draws into that area 1:1, exactly as the same frame drawn headless at that size (OpenGL
// straight into the window). Resized by another client, the window shows the back buffer
// stretched as headless. The window is a main window, not a transient one. A manager that
// never tells its frame holds the start-up back no longer than the program waits for the
// answer.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "testing.h"
#include "program_look.h"
#include "program_said.h"
#include "tests/support/cross_device.h"
#include "tests/support/devices.h"
#include "tests/support/pixels.h"
#include "tests/support/program_frame.h"
#include "tests/support/scene.h"
#include "x_session.h"

namespace {

using e2e::kBackground;
using e2e::kFrameTimeout;
using e2e::kHovered;
using e2e::kStartTimeout;
using e2e::kTitle;
using e2e::milliseconds;
using e2e::Point;
using e2e::Rect;

const Rect kOuter{100, 100, scene::kClientSize, scene::kClientSize};

Point CentreOf(const Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

pixels::Image FromScreen(const e2e::Image& shot) {
    pixels::Image image{shot.width, shot.height, {}};
    for (const e2e::Rgb c : shot.pixels)
        image.pixels.push_back(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
    return image;
}

// A frame as two runs can agree on it: opaque, since a window shows no alpha, and with the
// frame-rate digits cleared where a back buffer of that size puts them. Cleared to the
// background, not blanked black as WithoutFrameRate does: SameShot takes the overlay to be
// where a 600 x 600 back buffer puts it, and under a manager the digits reach a pixel past it.
pixels::Image comparable(pixels::Image image, int backBufferWidth, int backBufferHeight) {
    for (uint32_t& pixel : image.pixels) pixel |= 0xFF000000u;
    const scene::Box digits =
        cross_device::FrameRateBox(image.width, image.height, {backBufferWidth, backBufferHeight});
    for (int y = digits.y0; y < digits.y1; ++y)
        for (int x = digits.x0; x < digits.x1; ++x)
            image.pixels[static_cast<size_t>(y) * image.width + x] = 0xFF000000u | scene::kClear;
    return image;
}

// The client area as the screen shows it, once `wanted` holds for it or the time is up.
template <class Wanted>
pixels::Image ShownOnce(e2e::XvfbServer& x, const Rect& client, int backBufferWidth,
                        int backBufferHeight, Wanted wanted) {
    pixels::Image shown;
    const auto drawnBy = std::chrono::steady_clock::now() + kFrameTimeout;
    do {
        shown = comparable(FromScreen(x.Grab(client)), backBufferWidth, backBufferHeight);
    } while (!wanted(shown) && std::chrono::steady_clock::now() < drawnBy);
    return shown;
}

pixels::Image ShownOnceEqual(e2e::XvfbServer& x, const Rect& client,
                             const pixels::Image& expected, int backBufferWidth,
                             int backBufferHeight) {
    return ShownOnce(x, client, backBufferWidth, backBufferHeight,
                     [&](const pixels::Image& shown) { return shown.pixels == expected.pixels; });
}

// The first frame the program presents on the headless host, on the device named, in a window
// framed so that `client` sits inside `outer`, with the cursor at `cursor` on the screen.
pixels::Image HeadlessFrame(const char* device, const Rect& outer, const Rect& client,
                             Point cursor) {
    devices::Forced forced(device);
    headless::FrameNewWindows({client.x - outer.x, outer.x + outer.width - client.x - client.width,
                               client.y - outer.y,
                               outer.y + outer.height - client.y - client.height});
    pixels::Image frame;
    headless::Script script;
    script.maxPumps = 100;  // the first frame comes within a pump or two
    script.beforePump = [&](int pump) {
        if (pump == 1) headless::MoveCursor(cursor.x, cursor.y);
    };
    script.afterPresent = [&](int presented) {
        if (presented == 1 && headless::ReadFrame(&frame)) headless::RequestClose();
    };
    const headless::Run run = headless::RunWinMain(script);
    EXPECT_EQ(run.device, device) << "the headless frame is drawn on another device";
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.overran) << "no frame read back";
    return frame;
}

// Counts the requests for a window's frame extents sent to the window manager, on a connection
// of its own. Requests to the manager are sent to the root for substructure redirection or
// notification; selecting notification hears them without taking over the mapping.
class FrameExtentsRequests {
public:
    explicit FrameExtentsRequests(const std::string& displayName)
        : display_(XOpenDisplay(displayName.c_str())) {
        if (display_ == nullptr) throw std::runtime_error("cannot connect to " + displayName);
        request_ = XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False);
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~FrameExtentsRequests() { XCloseDisplay(display_); }
    FrameExtentsRequests(const FrameExtentsRequests&) = delete;
    FrameExtentsRequests& operator=(const FrameExtentsRequests&) = delete;

    Display* XDisplay() const { return display_; }
    Atom Request() const { return request_; }

    int Heard() {
        XSync(display_, False);
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ClientMessage && event.xclient.message_type == request_) ++heard_;
        }
        return heard_;
    }

private:
    Display* display_;
    Atom request_ = 0;
    int heard_ = 0;
};

// How a window manager frames a window. Those that answer a request for the frame's extents
// before mapping the window get it mapped at its final size; the others have it mapped before
// the device is made and see it refitted at once.
struct Manager {
    const char* name;
    bool tellsBeforeMapping;
    bool tiles;  // gives the window an area of its own choosing
};

const Manager kManagers[] = {
    {"jwm", true, false},
    {"fluxbox", false, false},  // offers the request, but answers it only once it has mapped
    {"fvwm", false, false},
    {"awesome", false, false},
    {"herbstluftwm", false, true},
};

using ManagerAndDevice = std::tuple<Manager, const char*>;

void PrintTo(const ManagerAndDevice& param, std::ostream* out) {
    *out << std::get<0>(param).name << " " << std::get<1>(param);
}

// The program on the named device in an X session with the window manager.
class UnderAManager : public ::testing::TestWithParam<ManagerAndDevice> {
protected:
    const Manager& manager() const { return std::get<0>(GetParam()); }
    const char* device() const { return std::get<1>(GetParam()); }

    void SetUp() override {
        x_ = std::make_unique<e2e::XvfbServer>();
        // Outside the window, so that pointer events come only from the tests.
        x_->Xdotool({"mousemove", "0", "0"});
        manager_ = e2e::StartWindowManager(*x_, manager().name, runtime_.Path());
        requests_ = std::make_unique<FrameExtentsRequests>(x_->DisplayName());
        program_ = std::make_unique<e2e::RunningProgram>(
            e2e::ProgramOn(*x_, runtime_.Path(), device()), "mousepicking");
        const auto window = x_->FindViewableWindow(kTitle, kStartTimeout);
        ASSERT_TRUE(window.has_value()) << "no window shown\n" << program_->StderrText();
        // Under a manager that frames it only on mapping, the window first shown may be
        // replaced by an OpenGL one.
        if (manager().tellsBeforeMapping) mapped_ = x_->ClientRect(*window);
        ASSERT_TRUE(WaitForTheScene()) << "nothing drawn in the client area\n"
                                       << program_->StderrText();
    }

    // The background in the client area's top right-hand corner, wherever the window is.
    bool WaitForTheScene() {
        const auto deadline = std::chrono::steady_clock::now() + kFrameTimeout;
        do {
            const auto window = x_->FindViewableWindow(kTitle, kFrameTimeout);
            if (!window) return false;
            try {
                const Rect client = x_->ClientRect(*window);
                if (x_->Pixel(client.x + client.width - 20, client.y + 20) == kBackground) {
                    window_ = *window;
                    client_ = client;
                    return true;
                }
            } catch (const std::runtime_error&) {
                // gone meanwhile
            }
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    e2e::TempDir runtime_;
    std::unique_ptr<e2e::XvfbServer> x_;
    std::unique_ptr<e2e::RunningProgram> manager_;
    std::unique_ptr<FrameExtentsRequests> requests_;
    std::unique_ptr<e2e::RunningProgram> program_;
    Window window_ = 0;
    Rect mapped_;  // the client area when the window was first mapped
    Rect client_;  // and once the scene is shown
};

TEST_P(UnderAManager, BackBufferIsTheClientAreaTheManagerLeaves) {
    std::cout << "client area under " << manager().name << ": " << client_ << "\n";
    if (manager().tiles) {
        EXPECT_GT(client_.width, kOuter.width) << "not tiled: " << client_;
        EXPECT_GT(client_.height, kOuter.height) << "not tiled: " << client_;
    } else {
        EXPECT_EQ(x_->OuterRect(window_), kOuter) << "the frame keeps the window's place and size";
        EXPECT_LT(client_.height, kOuter.height) << "not framed: " << client_;
    }
    if (manager().tellsBeforeMapping) {
        EXPECT_EQ(mapped_, client_) << "the client area was not final when the window was mapped";
    }
    // Asked only where it is answered: a request nobody answers costs the whole wait.
    EXPECT_EQ(requests_->Heard() > 0, manager().tellsBeforeMapping)
        << requests_->Heard() << " requests for the frame's extents";
    // Said when the device is made, before the first frame.
    const std::string errors = program_->StderrText();
    const size_t line = errors.find("3D device: ");
    ASSERT_NE(line, std::string::npos) << errors;
    char said[32] = "";
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(errors.c_str() + line,
                          "3D device: %31s (set by MOUSEPICKING_DEVICE), back buffer %d x %d",
                          said, &width, &height),
              3)
        << errors;
    EXPECT_STREQ(said, device());
    EXPECT_EQ(width, client_.width) << errors;
    EXPECT_EQ(height, client_.height) << errors;
    if (std::string(device()) != "opengl" || manager().tiles) return;
    EXPECT_NE(errors.find(devices::kFramesIntoWindow), std::string::npos) << errors;
    EXPECT_EQ(errors.find(devices::kFramesStretched), std::string::npos) << errors;
}

TEST_P(UnderAManager, FrameEqualsTheHeadlessOneWithSphereALitUnderThePointer) {
    const Point centre = CentreOf(client_);
    x_->Xdotool({"mousemove", std::to_string(centre.x), std::to_string(centre.y)});
    ASSERT_TRUE(x_->WaitForColour({centre.x - 20, centre.y - 20, 40, 40}, kHovered, true,
                                  kFrameTimeout))
        << "sphere A is not yellow under the pointer at the centre of " << client_
        << "; screen saved to " << x_->SavePng(x_->Grab({0, 0, 800, 800}), "screen");

    // The reference device draws exactly its headless frame. Another device is compared with
    // that frame within the devices' tolerance: a window's deeper depth buffer may settle a tie
    // between two wires differently from the back buffer's 16 bits.
    const pixels::Image expected =
        comparable(HeadlessFrame(devices::kReference, kOuter, client_, centre), client_.width,
                   client_.height);
    if (std::string(device()) == devices::kReference) {
        EXPECT_TRUE(pixels::SameImage(
            ShownOnceEqual(*x_, client_, expected, client_.width, client_.height), expected));
        return;
    }
    auto sameShot = [&](const pixels::Image& shown) {
        return cross_device::SameShot(shown, device(), expected, devices::kReference);
    };
    EXPECT_TRUE(sameShot(ShownOnce(*x_, client_, client_.width, client_.height, sameShot)));
}

INSTANTIATE_TEST_SUITE_P(EachManagerAndDevice, UnderAManager,
                         ::testing::Combine(::testing::ValuesIn(kManagers),
                                            ::testing::ValuesIn(devices::kAll)),
                         [](const ::testing::TestParamInfo<ManagerAndDevice>& param) {
                             return std::string(std::get<0>(param.param).name) + "_" +
                                    std::get<1>(param.param);
                         });

// The program on the named device with no window manager, its window resized by another client
// as a user would resize it with one. It must show the reference device's frame drawn headless
// at that size: exactly on the reference device, within the devices' tolerance on another. The
// window is made twice as wide, so that the stretch drops no row or column that either device
// lit, on a screen that holds it.
class ResizedWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(ResizedWindow, ShowsTheBackBufferStretchedAsTheReferenceDeviceDoes) {
    e2e::XvfbServer x({"-screen", "0", "1600x900x24"});
    e2e::TempDir runtime;
    x.Xdotool({"mousemove", "0", "0"});
    e2e::RunningProgram program(e2e::ProgramOn(x, runtime.Path(), GetParam()), "mousepicking");
    const auto window = x.FindViewableWindow(kTitle, kStartTimeout);
    ASSERT_TRUE(window.has_value()) << "no window shown\n" << program.StderrText();
    ASSERT_EQ(x.ClientRect(*window), kOuter) << "framed by nothing";
    ASSERT_EQ(x.WaitForPixel(kOuter.x + kOuter.width - 20, kOuter.y + 20, kBackground,
                             kFrameTimeout),
              kBackground)
        << "nothing drawn\n" << program.StderrText();

    const Rect resized{kOuter.x, kOuter.y, 2 * kOuter.width, kOuter.height};
    XResizeWindow(x.XDisplay(), *window, resized.width, resized.height);
    XSync(x.XDisplay(), False);
    const scene::Pixel onA = scene::Centre(scene::kSphereA, resized.width, resized.height);
    const Point pointer{resized.x + onA.x, resized.y + onA.y};
    x.Xdotool({"mousemove", std::to_string(pointer.x), std::to_string(pointer.y)});
    ASSERT_TRUE(x.WaitForColour({pointer.x - 20, pointer.y - 20, 40, 40}, kHovered, true,
                                kFrameTimeout))
        << "sphere A is not yellow under the pointer; screen saved to "
        << x.SavePng(x.Grab({0, 0, 1600, 900}), "screen");

    const std::string device = GetParam();
    const pixels::Image expected = comparable(
        program_frame::Drawn(devices::kReference, resized.width, resized.height, onA.x, onA.y),
        kOuter.width, kOuter.height);
    if (device == devices::kReference) {
        EXPECT_TRUE(pixels::SameImage(
            ShownOnceEqual(x, resized, expected, kOuter.width, kOuter.height), expected));
        return;
    }
    const pixels::Image shown =
        comparable(FromScreen(x.Grab(resized)), kOuter.width, kOuter.height);
    EXPECT_TRUE(cross_device::SameShot(shown, device, expected, devices::kReference));
    if (device != "opengl") return;
    const std::string made = e2e::DeviceSetLine("opengl") + "\n";
    EXPECT_EQ(program.StderrText(), made + devices::kFramesIntoWindow + devices::kFramesStretched);
}

INSTANTIATE_TEST_SUITE_P(EachDevice, ResizedWindow, ::testing::ValuesIn(devices::kAll),
                         [](const ::testing::TestParamInfo<const char*>& device) {
                             return std::string(device.param);
                         });

// SDL 2.26 marks its windows transient for the root window unless some client has interned the
// atom of Motif's decoration hints. jwm and others do; twm and herbstluftwm do not. twm then
// leaves the title bar off, and herbstluftwm floats the window instead of tiling it
// (UnderAManager). With no manager at all the window must not be transient either.
class MainWindowTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MainWindowTest, IsNotTransientAndHasATitleBarWhereTheManagerDrawsOne) {
    e2e::XvfbServer x;
    e2e::TempDir runtime;
    const std::string managerName = GetParam();
    std::unique_ptr<e2e::RunningProgram> manager;
    if (!managerName.empty()) manager = e2e::StartWindowManager(x, managerName, runtime.Path());
    e2e::RunningProgram program(e2e::ProgramOn(x, runtime.Path(), "software"), "mousepicking");
    const auto window = x.FindViewableWindow(kTitle, kStartTimeout);
    ASSERT_TRUE(window.has_value()) << "no window shown\n" << program.StderrText();
    ASSERT_TRUE(x.WaitForColour(x.ClientRect(*window), kBackground, true, kFrameTimeout))
        << "nothing drawn\n" << program.StderrText();
    EXPECT_NE(program.StderrText().find("3D device: software (set by"), std::string::npos)
        << "not on the software device\n" << program.StderrText();
    Window transientFor = 0;
    EXPECT_FALSE(XGetTransientForHint(x.XDisplay(), *window, &transientFor))
        << "transient for window " << transientFor;
    if (managerName == "twm") {
        const Rect client = x.ClientRect(*window);
        const Rect outer = x.OuterRect(*window);
        EXPECT_GE(client.y - outer.y, 10) << "no title bar: the frame " << outer
                                          << " round the client area " << client;
    }
}

INSTANTIATE_TEST_SUITE_P(Under, MainWindowTest, ::testing::Values("twm", "herbstluftwm", ""),
                         [](const ::testing::TestParamInfo<const char*>& manager) {
                             return *manager.param ? std::string(manager.param)
                                                   : std::string("NoManager");
                         });

// Claims to be an EWMH window manager that offers frame extents, and never answers: it only
// hears the requests. Frames nothing, so windows map as they would with no manager.
class SilentManager {
public:
    explicit SilentManager(const std::string& displayName) : requests_(displayName) {
        display_ = requests_.XDisplay();
        root_ = DefaultRootWindow(display_);
        check_ = XCreateSimpleWindow(display_, root_, 0, 0, 1, 1, 0, 0, 0);
        supporting_ = atom("_NET_SUPPORTING_WM_CHECK");
        supported_ = atom("_NET_SUPPORTED");
        Set(root_, supporting_, XA_WINDOW, {check_});
        Set(check_, supporting_, XA_WINDOW, {check_});
        Set(root_, supported_, XA_ATOM,
            {supported_, supporting_, requests_.Request(), atom("_NET_FRAME_EXTENTS")});
        XSync(display_, False);
    }

    ~SilentManager() {
        XDeleteProperty(display_, root_, supporting_);
        XDeleteProperty(display_, root_, supported_);
        XDestroyWindow(display_, check_);
    }

    SilentManager(const SilentManager&) = delete;
    SilentManager& operator=(const SilentManager&) = delete;

    int RequestsHeard() { return requests_.Heard(); }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    // Xlib takes 32-bit properties as longs.
    void Set(Window window, Atom property, Atom type, std::vector<unsigned long> values) {
        XChangeProperty(display_, window, property, type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
    }

    FrameExtentsRequests requests_;
    Display* display_;
    Window root_ = 0;
    Window check_ = 0;
    Atom supporting_ = 0;
    Atom supported_ = 0;
};

milliseconds median(std::vector<milliseconds> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// One start of the program on a fresh server, timed from its exec to its window being
// viewable; the window must be unframed and of the full outer size.
milliseconds TimedStart(bool silentManager, int run) {
    e2e::XvfbServer x;
    e2e::TempDir runtime;
    std::unique_ptr<SilentManager> manager;
    if (silentManager) manager = std::make_unique<SilentManager>(x.DisplayName());
    const std::string label = (silentManager ? "silent-manager-" : "no-manager-") +
                              std::to_string(run);
    // The device is made before the window is shown; the software device is the quickest and
    // steadiest to make.
    const auto started = std::chrono::steady_clock::now();
    e2e::RunningProgram program(e2e::ProgramOn(x, runtime.Path(), "software"), label);
    const auto window = x.FindViewableWindow(kTitle, kStartTimeout);
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() -
                                                               started);
    EXPECT_TRUE(window.has_value()) << label << ": no window shown\n" << program.StderrText();
    if (!window) return took;
    EXPECT_NE(program.StderrText().find("3D device: software (set by"), std::string::npos)
        << label << ": not on the software device\n"
        << program.StderrText();
    EXPECT_EQ(x.ClientRect(*window), kOuter) << label;
    EXPECT_EQ(x.OuterRect(*window), kOuter) << label;
    if (manager) {
        EXPECT_GE(manager->RequestsHeard(), 1) << label << ": the manager was never asked";
    }
    return took;
}

TEST(SilentWindowManager, DelaysTheStartNoLongerThanTheWaitForFrameExtents) {
    const milliseconds kWaitBound(200);  // the longest the program waits for the answer
    const int kRuns = 5;
    std::vector<milliseconds> none, silent;
    // Interleaved, so that a spell of load on the machine falls on both kinds alike.
    for (int run = 0; run < kRuns; ++run) {
        none.push_back(TimedStart(false, run));
        silent.push_back(TimedStart(true, run));
    }
    std::cout << "start-up to a viewable window, median of " << kRuns << ": no manager "
              << median(none).count() << " ms, a manager that never answers "
              << median(silent).count() << " ms\n";
    // The medians come from separate starts on a shared machine, where one start of the same
    // program can take a few hundred milliseconds longer than the next under load.
    const milliseconds kNoise(300);
    EXPECT_LE((median(silent) - median(none)).count(), (kWaitBound + kNoise).count());
}

}  // namespace
