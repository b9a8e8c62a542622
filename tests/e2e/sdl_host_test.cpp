// The SDL host itself on a private X server: when what the window system sends reaches a
// round of polls.
// Before X11's headers, whose None is a macro.
#include <gtest/gtest.h>

#include "seam.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/sdl/sdl_host.h"
#include "x_session.h"

namespace {

using e2e::milliseconds;

const char kTitle[] = "host under test";
const host::Point kOrigin{100, 100};
const host::Size kSize{300, 300};

class SdlHostOnX : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("DISPLAY", x_.DisplayName().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
        std::string error;
        host_ = host::CreateSdlHost(&error);
        ASSERT_TRUE(host_) << error;
        host::SetHost(host_.get());
        window_ = host_->CreateWindow(kTitle, kOrigin.x, kOrigin.y, kSize.width, kSize.height,
                                      false);
        ASSERT_TRUE(window_);
        window_->Show();
        const auto shown = x_.FindViewableWindow(kTitle, milliseconds(5000));
        ASSERT_TRUE(shown.has_value());
        ASSERT_TRUE(DrainUntilQuiet(milliseconds(100)));
    }

    void TearDown() override {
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

    // SDL's own connection to the server, which the host takes events from.
    Display* SdlDisplay() {
        for (Uint32 id = 1; id < 64; ++id) {
            SDL_Window* window = SDL_GetWindowFromID(id);
            if (!window || std::string(SDL_GetWindowTitle(window)) != kTitle) continue;
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
                return info.info.x11.display;
        }
        return nullptr;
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
        pollfd socket{ConnectionNumber(sdl), POLLIN, 0};
        if (poll(&socket, 1, 5000) != 1)
            return ::testing::AssertionFailure() << "no motion reached SDL's connection";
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

    e2e::XvfbServer x_;
    e2e::TempDir runtime_;
    std::unique_ptr<host::Host> host_;
    std::shared_ptr<host::Window> window_;
};

// A frame of this program can take microseconds: asking the window system at each would be
// several system calls a frame for nothing.
TEST_F(SdlHostOnX, QuietConnectionIsNotPumpedEveryRound) {
    const uint64_t before = seam::g_windowSystemPumps;
    const int rounds = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) PollRound();
    const auto elapsed = std::chrono::duration_cast<milliseconds>(
        std::chrono::steady_clock::now() - start);
    const uint64_t pumps = seam::g_windowSystemPumps - before;
    // Only the pumps for what comes by no connection, a few a hundredth of a second.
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

}  // namespace
