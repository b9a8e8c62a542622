// Where the program takes the pointer to be when no motion of it says so: after its window has
// moved under a pointer that stayed put, and once the pointer has gone to another X screen;
// and the window opens on the X screen that DISPLAY names.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "program_look.h"
#include "tests/support/scene.h"
#include "x_session.h"

namespace {

using e2e::kClientArea;
using e2e::kFrameTimeout;
using e2e::kHovered;
using e2e::kMarker;
using e2e::kStartTimeout;
using e2e::kTitle;
using e2e::Point;
using e2e::Rect;

std::string Text(int value) { return std::to_string(value); }

Rect Moved(const Rect& r, Point by) { return {r.x + by.x, r.y + by.y, r.width, r.height}; }

// Where sphere A is drawn in a client area at that place.
Rect SphereAIn(const Rect& client) {
    const Rect box = e2e::BoxOf(scene::kSphereA);
    return {client.x + box.x, client.y + box.y, box.width, box.height};
}

Point SphereACentreIn(const Rect& client) {
    const Point centre = e2e::CentreOf(scene::kSphereA);
    return {client.x + centre.x, client.y + centre.y};
}

// The program on the software device (the pointer is the host's business, not the device's)
// on a server with as many screens as given, on the one the test reads.
class PointerTest : public ::testing::Test {
protected:
    void Start(std::vector<std::string> serverArgs = {}, int screen = 0) {
        x_ = std::make_unique<e2e::XvfbServer>(std::move(serverArgs));
        if (screen != 0) x_->UseScreen(screen);
        x_->Xdotool({"mousemove", "0", "0"});
        program_ = std::make_unique<e2e::RunningProgram>(
            e2e::ProgramOn(*x_, runtime_.Path(), "software"), "mousepicking");
    }

    ::testing::AssertionResult ShowsTheScene() {
        const auto window = x_->FindViewableWindow(kTitle, kStartTimeout);
        if (!window)
            return ::testing::AssertionFailure()
                   << "no window on the screen of " << x_->DisplayName() << "\n"
                   << program_->Report();
        window_ = *window;
        if (program_->StderrText().find("3D device: software (set by") == std::string::npos)
            return ::testing::AssertionFailure() << "not on the software device\n"
                                                 << program_->Report();
        if (!x_->WaitForColour(SphereAIn(kClientArea), e2e::ShownColour(scene::kSphereA.colour),
                               true, kFrameTimeout))
            return ::testing::AssertionFailure() << "sphere A not drawn\n" << Screen();
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult SphereALit(const Rect& client, bool lit) {
        if (x_->WaitForColour(SphereAIn(client), kHovered, lit, kFrameTimeout))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "sphere A " << (lit ? "not " : "still ") << "yellow in the client area at "
               << client << "\n" << Screen();
    }

    std::string Screen() {
        return "screen saved to " + x_->SavePng(x_->Grab({0, 0, 1000, 800}), "screen");
    }

    e2e::TempDir runtime_;
    std::unique_ptr<e2e::XvfbServer> x_;
    std::unique_ptr<e2e::RunningProgram> program_;
    Window window_ = 0;
};

// A window manager's keyboard move, or another client's, brings no pointer motion, but the
// pointer's place in the window changes all the same.
struct WindowMove {
    const char* name;
    Point pointerInClient;  // where the pointer rests before the move
    Point by;               // how far the window moves
    bool litAfter;          // sphere A under the pointer once the window has moved
};

const WindowMove kWindowMoves[] = {
    {"AwayFromUnderThePointer", e2e::CentreOf(scene::kSphereA), {100, 0}, false},
    {"SphereAUnderThePointer",
     {e2e::CentreOf(scene::kSphereA).x + 100, e2e::CentreOf(scene::kSphereA).y},
     {100, 0},
     true},
};

void PrintTo(const WindowMove& move, std::ostream* out) { *out << move.name; }

class WindowMoveTest : public PointerTest, public ::testing::WithParamInterface<WindowMove> {};

TEST_P(WindowMoveTest, PickingFollowsWhereThePointerIsInTheWindowNow) {
    const WindowMove& move = GetParam();
    Start();
    ASSERT_TRUE(ShowsTheScene());
    const Point pointer{kClientArea.x + move.pointerInClient.x,
                        kClientArea.y + move.pointerInClient.y};
    x_->Xdotool({"mousemove", Text(pointer.x), Text(pointer.y)});
    ASSERT_TRUE(SphereALit(kClientArea, !move.litAfter));
    const Rect moved = Moved(kClientArea, move.by);
    x_->Xdotool({"windowmove", Text(window_), Text(moved.x), Text(moved.y)});
    ASSERT_EQ(x_->ClientRect(window_), moved);
    EXPECT_TRUE(SphereALit(moved, move.litAfter));
    // And back, the pointer still where it was.
    x_->Xdotool({"windowmove", Text(window_), Text(kClientArea.x), Text(kClientArea.y)});
    EXPECT_TRUE(SphereALit(kClientArea, !move.litAfter));
}

INSTANTIATE_TEST_SUITE_P(UnderAStillPointer, WindowMoveTest, ::testing::ValuesIn(kWindowMoves),
                         [](const ::testing::TestParamInfo<WindowMove>& move) {
                             return std::string(move.param.name);
                         });

// An X server with two screens, the program on the one DISPLAY names.
class TwoScreensTest : public PointerTest, public ::testing::WithParamInterface<int> {
protected:
    int screen() const { return GetParam(); }
    int otherScreen() const { return 1 - GetParam(); }

    void SetUp() override { Start({"-screen", "1", "1280x1024x24"}, screen()); }

    void MovePointer(int toScreen, Point to) {
        x_->Xdotool({"mousemove", "--screen", Text(toScreen), Text(to.x), Text(to.y)});
    }
};

TEST_P(TwoScreensTest, WindowOpensOnTheScreenDisplayNames) { EXPECT_TRUE(ShowsTheScene()); }

// As when it leaves our windows on Wayland: the pointer is nowhere the program can see.
TEST_P(TwoScreensTest, PointerOnTheOtherScreenLightsNothing) {
    ASSERT_TRUE(ShowsTheScene());
    const Point centre = SphereACentreIn(kClientArea);
    MovePointer(screen(), centre);
    ASSERT_TRUE(SphereALit(kClientArea, true));
    MovePointer(otherScreen(), centre);
    EXPECT_TRUE(SphereALit(kClientArea, false));
    EXPECT_TRUE(x_->WaitForColour(kClientArea, kMarker, false, kFrameTimeout))
        << "the marker stays where the pointer left\n" << Screen();
    MovePointer(screen(), centre);
    EXPECT_TRUE(SphereALit(kClientArea, true));
}

INSTANTIATE_TEST_SUITE_P(ProgramOnScreen, TwoScreensTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& screen) {
                             return std::to_string(screen.param);
                         });

}  // namespace
