// The SDL host itself, on a private X server and natively on weston: which round of polls gets
// what the window system sends.
// Before X11's headers, whose None is a macro.
#include <gtest/gtest.h>

#include "seam.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/sdl/sdl_host.h"
#include "weston_session.h"
#include "x_session.h"

namespace {

using e2e::milliseconds;

const char kTitle[] = "host under test";
const host::Point kOrigin{100, 100};
const host::Size kSize{300, 300};

// The host with one window, and the rounds of polls the message loop makes.
class SdlHostTest : public ::testing::Test {
protected:
    // With the environment set for the window system, as the program would find it.
    void OpenWindow() {
        std::string error;
        host_ = host::CreateSdlHost(&error);
        ASSERT_TRUE(host_) << error;
        host::SetHost(host_.get());
        window_ = host_->CreateWindow(kTitle, kOrigin.x, kOrigin.y, kSize.width, kSize.height,
                                      false);
        ASSERT_TRUE(window_);
        window_->Show();
    }

    void TearDown() override {
        surface_.reset();
        window_.reset();
        host_.reset();
    }

    // One round of polls, as the message loop makes it when its queue is empty.
    std::vector<host::Event> PollRound() {
        std::vector<host::Event> events;
        host::Event event;
        while (host_->PollEvent(&event)) events.push_back(event);
        return events;
    }

    // Takes events until none has come for the quiet time; false if they never stop.
    bool DrainUntilQuiet(milliseconds quiet) {
        auto lastEvent = std::chrono::steady_clock::now();
        const auto deadline = lastEvent + milliseconds(5000);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!PollRound().empty()) lastEvent = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - lastEvent >= quiet) return true;
        }
        return false;
    }

    // SDL's own window system handles of the window, which the host takes events from.
    bool SdlHandles(SDL_SysWMinfo* info) {
        for (Uint32 id = 1; id < 64; ++id) {
            SDL_Window* window = SDL_GetWindowFromID(id);
            if (!window || std::string(SDL_GetWindowTitle(window)) != kTitle) continue;
            SDL_VERSION(&info->version);
            return SDL_GetWindowWMInfo(window, info);
        }
        return false;
    }

    // Waits until the window system has written to SDL's connection, reading none of it.
    static ::testing::AssertionResult WaitForInput(int connection) {
        pollfd socket{connection, POLLIN, 0};
        if (poll(&socket, 1, 5000) != 1)
            return ::testing::AssertionFailure() << "nothing reached SDL's connection";
        return ::testing::AssertionSuccess();
    }

    static bool HasMoveTo(const std::vector<host::Event>& events, host::Point client) {
        for (const host::Event& event : events) {
            if (event.type == host::Event::Type::MouseMove && event.position.x == client.x &&
                event.position.y == client.y)
                return true;
        }
        return false;
    }

    std::unique_ptr<host::Host> host_;
    std::shared_ptr<host::Window> window_;
    std::unique_ptr<host::PixelSurface> surface_;
};

class SdlHostOnX : public SdlHostTest {
protected:
    void SetUp() override {
        setenv("DISPLAY", x_.DisplayName().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
        OpenWindow();
        ASSERT_TRUE(window_);
        const auto shown = x_.FindViewableWindow(kTitle, milliseconds(5000));
        ASSERT_TRUE(shown.has_value());
        ASSERT_TRUE(DrainUntilQuiet(milliseconds(100)));
    }

    Display* SdlDisplay() {
        SDL_SysWMinfo info;
        if (!SdlHandles(&info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
        return info.info.x11.display;
    }

    // Moves the pointer into the window from the test's own connection and waits until the
    // server has written the motion to SDL's connection, reading none of it.
    ::testing::AssertionResult MovePointerAndWaitForSdlsSocket(host::Point client) {
        Display* display = x_.XDisplay();
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, kOrigin.x + client.x,
                     kOrigin.y + client.y);
        XSync(display, False);
        Display* sdl = SdlDisplay();
        if (!sdl) return ::testing::AssertionFailure() << "SDL's connection not found";
        return WaitForInput(ConnectionNumber(sdl));
    }

    e2e::XvfbServer x_;
    e2e::TempDir runtime_;
};

// A frame of this program can take microseconds; asking the window system at each would cost
// several system calls per frame for nothing.
TEST_F(SdlHostOnX, QuietConnectionIsNotPumpedEveryRound) {
    const uint64_t before = seam::g_windowSystemPumps;
    const int rounds = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) PollRound();
    const auto elapsed = std::chrono::duration_cast<milliseconds>(
        std::chrono::steady_clock::now() - start);
    const uint64_t pumps = seam::g_windowSystemPumps - before;
    // Only the pumps for what comes by no connection: one per 10 ms, with room to spare.
    EXPECT_LE(pumps, 2 + static_cast<uint64_t>(elapsed.count()) / 5)
        << pumps << " pumps in " << rounds << " rounds over " << elapsed.count() << " ms";
}

// However soon after the last round a move arrives, the next round has it, and the cursor
// is where it went.
TEST_F(SdlHostOnX, MoveReachesTheNextRound) {
    for (const host::Point client : {host::Point{40, 50}, host::Point{41, 50}, host::Point{200, 7}}) {
        SCOPED_TRACE(testing::Message() << "to " << client.x << "," << client.y);
        PollRound();
        ASSERT_TRUE(MovePointerAndWaitForSdlsSocket(client));
        EXPECT_TRUE(HasMoveTo(PollRound(), client));
        const host::Point cursor = host_->CursorPosition();
        EXPECT_EQ(cursor.x, kOrigin.x + client.x);
        EXPECT_EQ(cursor.y, kOrigin.y + client.y);
    }
}

// Events another caller read off SDL's connection into Xlib's queue (as the GL driver does
// while it waits for a reply at a swap) leave the socket empty, and still reach the next round.
TEST_F(SdlHostOnX, EventsAlreadyReadIntoXlibsQueueReachTheNextRound) {
    Display* sdl = SdlDisplay();
    ASSERT_NE(sdl, nullptr);
    const host::Point client{120, 80};
    PollRound();
    XWarpPointer(sdl, None, DefaultRootWindow(sdl), 0, 0, 0, 0, kOrigin.x + client.x,
                 kOrigin.y + client.y);
    XSync(sdl, False);  // reads the motion, which came before the reply, into the queue
    ASSERT_GT(XEventsQueued(sdl, QueuedAlready), 0);
    EXPECT_TRUE(HasMoveTo(PollRound(), client));
}

// Natively on weston, whose pointer follows the Xvfb server's it runs in. The window shows one
// colour, by which it is found on weston's output.
class SdlHostOnWayland : public SdlHostTest {
protected:
    void SetUp() override {
        weston_ = std::make_unique<e2e::WestonSession>(false);
        for (const auto& [name, value] : weston_->ClientEnvironment(false))
            setenv(name.c_str(), value.c_str(), 1);
        OpenWindow();
        ASSERT_TRUE(window_);
        std::string error;
        surface_ = host::CreateSurface<host::PixelSurface>(*host_, window_, &error);
        ASSERT_TRUE(surface_) << error;
        ASSERT_TRUE(ShowsItsColour()) << weston_->Report();
        ASSERT_TRUE(DrainUntilQuiet(milliseconds(100)));
    }

    ::testing::AssertionResult ShowsItsColour() {
        const auto deadline = std::chrono::steady_clock::now() + milliseconds(5000);
        do {
            const host::PixelView view = surface_->Lock();
            for (int y = 0; y < view.size.height; ++y)
                std::fill_n(view.pixels + y * view.pitch, view.size.width, kShown);
            surface_->Present(nullptr, 0);
            PollRound();
            client_ = e2e::BoundsOf(weston_->X().Grab(e2e::WestonSession::Output()),
                                    e2e::ShownColour(kShown));
            if (client_.width == kSize.width && client_.height == kSize.height)
                return ::testing::AssertionSuccess();
        } while (std::chrono::steady_clock::now() < deadline);
        return ::testing::AssertionFailure() << "the window shows on weston's output as " << client_;
    }

    int SdlConnection() {
        SDL_SysWMinfo info;
        if (!SdlHandles(&info) || info.subsystem != SDL_SYSWM_WAYLAND) return -1;
        return wl_display_get_fd(info.info.wl.display);
    }

    static constexpr uint32_t kShown = 0x00FF00FF;
    std::unique_ptr<e2e::WestonSession> weston_;
    e2e::Rect client_;  // on weston's output
};

TEST_F(SdlHostOnWayland, MoveReachesTheNextRound) {
    const int connection = SdlConnection();
    ASSERT_GE(connection, 0) << "SDL's connection not found";
    weston_->MovePointer(client_.x, client_.y);  // into weston's window and onto the program's
    ASSERT_TRUE(DrainUntilQuiet(milliseconds(100)));
    // weston's pointer follows the X server's, moved straight from the test's connection.
    Display* x = weston_->X().XDisplay();
    const e2e::Rect output = e2e::WestonSession::Output();
    for (const host::Point client : {host::Point{40, 50}, host::Point{41, 50}, host::Point{200, 7}}) {
        SCOPED_TRACE(testing::Message() << "to " << client.x << "," << client.y);
        PollRound();
        XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, output.x + client_.x + client.x,
                     output.y + client_.y + client.y);
        XSync(x, False);
        ASSERT_TRUE(WaitForInput(connection));
        EXPECT_TRUE(HasMoveTo(PollRound(), client));
        // Wayland tells no window's place: the cursor is in the window's own terms.
        const host::Point cursor = host_->CursorPosition();
        const host::Point origin = window_->ClientOrigin();
        EXPECT_EQ(cursor.x - origin.x, client.x);
        EXPECT_EQ(cursor.y - origin.y, client.y);
    }
}

}  // namespace
