// The whole program on the headless host: the message loop, the quit paths, the frame and
// the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "testing.h"
#include "tests/support/pixels.h"
#include "tests/support/scene.h"

namespace {

using seam::Call;
using seam::Trace;

const double kQuit = 0x0012;  // WM_QUIT
// An empty peek is traced without arguments and a successful one carries its message number, so
// plain equality tells the two apart.
const Call kNoMessage{"PeekMessageA"};  // the queue was empty
const Call kPresent{"Present"};
const Call kUnregisterClass{"UnregisterClassA", {}, "Mouse Picking"};

// Gives the position of the first match, or trace.size() when there is none, so a caller must
// check the result before indexing or slicing with it.
size_t IndexOf(const Trace& trace, const Call& call) {
    return static_cast<size_t>(std::find(trace.begin(), trace.end(), call) - trace.begin());
}

// The calls for which `keep` is true, in order.
Trace Matching(const Trace& trace, const std::function<bool(const Call&)>& keep) {
    Trace kept;
    std::copy_if(trace.begin(), trace.end(), std::back_inserter(kept), keep);
    return kept;
}

bool Peek(const Call& call) { return call.name == "PeekMessageA"; }
bool RetrievesAMessage(const Call& call) { return Peek(call) && !call.args.empty(); }

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { headless::Install(); }
    void TearDown() override { headless::EndProcess(); }

    // Called before TearDown ends the process, so the zeros are the program's own releases.
    // Windows are left out because one quit path keeps its window open.
    static void ExpectNothingLive() {
        seam::LiveObjects live = headless::Live();
        EXPECT_EQ(live.direct3d, 0);
        EXPECT_EQ(live.devices, 0);
        EXPECT_EQ(live.vertexBuffers, 0);
        EXPECT_EQ(live.indexBuffers, 0);
        EXPECT_EQ(live.fonts, 0);
    }
};

struct QuitPath {
    const char* name;
    // Gets the number of the frame just presented, counted from 1.
    std::function<void(int frame)> afterPresent;
    bool windowSurvives;  // the Escape path leaves the window to the end of the process
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// QuitPath; failures then print the path's name.
void PrintTo(const QuitPath& path, std::ostream* out) { *out << path.name; }

class QuitPathTest : public ProgramTest, public ::testing::WithParamInterface<QuitPath> {};

// Both scripts are timed to end after exactly three frames, which lets one set of expectations
// serve them; only the surviving window differs.
TEST_P(QuitPathTest, ReleasesEverythingInOrderAndReturnsZero) {
    headless::Script script;
    script.afterPresent = GetParam().afterPresent;
    headless::StartTrace();
    headless::Run run = headless::RunWinMain(script);
    Trace trace = headless::StopTrace();

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.overran);
    EXPECT_EQ(run.frames, 3);
    EXPECT_EQ(run.glErrors, 0);
    // The quit message is itself translated and dispatched before the loop ends.
    const Call quit[] = {{"PeekMessageA", {kQuit}}, {"TranslateMessage", {kQuit}},
                         {"DispatchMessageA", {kQuit}}};
    // Keeps only the shutdown calls, so the comparison below fixes their order and their number: a
    // second destruction or a missing one would change the list.
    Trace shutDown = Matching(trace, [&](const Call& call) {
        return std::find(std::begin(quit), std::end(quit), call) != std::end(quit) ||
               call.name == "Device destroyed" || call.name == "Direct3D destroyed" ||
               call.name == "UnregisterClassA";
    });
    EXPECT_EQ(shutDown, (Trace{quit[0], quit[1], quit[2], {"Device destroyed"},
                               {"Direct3D destroyed"}, kUnregisterClass}));
    // The filtered list cannot show calls of other kinds that come later, so the full trace is
    // checked for its last entry.
    EXPECT_EQ(trace.back(), kUnregisterClass);
    ExpectNothingLive();
    // A window still open keeps its class registered; both end with the process.
    int survivors = GetParam().windowSurvives ? 1 : 0;
    EXPECT_EQ(run.liveAtExit.windows, survivors);
    EXPECT_EQ(run.liveAtExit.windowClasses, survivors);
}

// The last argument names the tests after the path, so a new path needs a unique name of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    AllPaths, QuitPathTest,
    ::testing::Values(
        QuitPath{"close", [](int frame) { if (frame == 3) headless::RequestClose(); }, false},
        // Frame 2 presents before the key is queued; the key-down and its character take one
        // pass each, then frame 3 sees Escape down.
        QuitPath{"escape", [](int frame) { if (frame == 2) headless::PressKey(host::Key::Escape); },
                 true}),
    [](const ::testing::TestParamInfo<QuitPath>& path) { return path.param.name; });

TEST_F(ProgramTest, LoopHandlesOneMessagePerPassAndDrawsOnlyWhenTheQueueIsEmpty) {
    headless::Script script;
    script.afterPresent = [](int frame) {
        // Everything is queued at once, so the loop has a backlog to work through before frame 2.
        // The two moves must stay two messages.
        if (frame == 1) {
            headless::MoveCursor(150, 150);
            headless::MoveCursor(160, 150);
            headless::PressKey(host::Key::A);
        }
        if (frame == 3) headless::RequestClose();
    };
    headless::StartTrace();
    headless::Run run = headless::RunWinMain(script);
    Trace trace = headless::StopTrace();
    ASSERT_EQ(run.exitCode, 0);

    // The arguments are no rectangles, a null list, the flags for target and depth buffer (1 | 2 =
    // 3), the colour, depth 1 and stencil 0.
    const Call firstClear{"Clear", {0, 0, 0x3, scene::Opaque(scene::kClear), 1, 0}};
    size_t firstFrame = IndexOf(trace, firstClear);
    // Without a match the index would equal the size, and the slice below would silently take in
    // the whole trace.
    ASSERT_LT(firstFrame, trace.size());
    EXPECT_LT(IndexOf(trace, {"UpdateWindow"}), firstFrame);
    Trace beforeFirstFrame = Matching(Trace(trace.begin(), trace.begin() + firstFrame), Peek);
    ASSERT_FALSE(beforeFirstFrame.empty());
    EXPECT_EQ(beforeFirstFrame.back(), kNoMessage) << "no frame before the queue is empty";

    // After every retrieved message: translated, dispatched, and the next pass begins.
    for (size_t i = 0; i < trace.size(); ++i) {
        if (!RetrievesAMessage(trace[i])) continue;
        // Fatal on purpose, as the two lines below index past i.
        ASSERT_LT(i + 2, trace.size());
        EXPECT_EQ(trace[i + 1], Call("TranslateMessage", trace[i].args));
        EXPECT_EQ(trace[i + 2], Call("DispatchMessageA", trace[i].args));
    }
    // Reduced to peeks and presents, the trace must show a present straight after an empty peek,
    // and no two presents in a row. Together these give one frame for an empty queue and none for
    // a pass that took a message.
    Trace passes = Matching(trace, [](const Call& call) { return Peek(call) || call == kPresent; });
    for (size_t i = 0; i + 1 < passes.size(); ++i) {
        if (passes[i] == kNoMessage) {
            EXPECT_EQ(passes[i + 1], kPresent) << "pass " << i;
        } else if (passes[i] == kPresent) {
            EXPECT_NE(passes[i + 1], kPresent) << "pass " << i;
        }
    }
    Trace messages = Matching(trace, RetrievesAMessage);
    auto peeked = [](double message) { return Call("PeekMessageA", {message}); };
    // In order: two mouse moves, the key-down, the character that translating it produces, the
    // close request and the quit it leads to.
    EXPECT_EQ(messages, (Trace{peeked(0x0200), peeked(0x0200), peeked(0x0100), peeked(0x0102),
                               peeked(0x0010), peeked(kQuit)}));
}

// The key is pressed after frame 3 presents. Its message is retrieved before frame 4, which is
// still drawn and is the one frame to see Escape down; the loop then ends, so four frames in all.
TEST_F(ProgramTest, EscapeCountsOnlyOnceItsKeyMessageWasRetrieved) {
    headless::Script script;
    std::vector<int> escapeDownAfterFrame;
    script.afterPresent = [&](int frame) {
        // Tests a key-down bit and leaves out the low bit, which reports the toggle state. It runs
        // before the key press below, so frame 3 cannot see its own press.
        if (GetKeyState(VK_ESCAPE) & 0x80) escapeDownAfterFrame.push_back(frame);
        if (frame == 3) headless::PressKey(host::Key::Escape);
    };
    headless::Run run = headless::RunWinMain(script);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.frames, 4);
    EXPECT_EQ(escapeDownAfterFrame, (std::vector<int>{4}));
}

TEST_F(ProgramTest, WithoutADeviceNothingIsDrawnEscapeDoesNothingAndClosingStillEnds) {
    // Has to be set before RunWinMain, which creates the device.
    headless::FaultsToInject().refuseDevice = true;
    headless::Script script;
    // With no device there are no presents to hang the script on, so it counts pumps instead. The
    // long gap between 5 and 200 gives Escape ample time to end the loop if it could.
    script.beforePump = [](int pump) {
        if (pump == 5) headless::PressKey(host::Key::Escape);
        if (pump == 200) headless::RequestClose();
    };
    ::testing::internal::CaptureStderr();
    headless::Run run = headless::RunWinMain(script);
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.overran);
    EXPECT_EQ(run.frames, 0);
    EXPECT_GE(run.pumps, 200) << "Escape did not end it";
    EXPECT_NE(errors.find("3D device unavailable"), std::string::npos) << errors;
    // The first newline must be the last character, which means exactly one line. Empty output
    // would also pass here, as both sides wrap to npos, so the search above is what rejects
    // silence.
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "said once: " << errors;
    ExpectNothingLive();
}

TEST_F(ProgramTest, CameraIsThePublishedViewAndProjection) {
    D3DMATRIX view, projection;
    headless::Script script;
    // The transforms are read while the program runs, because the device is gone once RunWinMain
    // returns.
    script.afterPresent = [&](int frame) {
        g_pDevice->GetTransform(D3DTS_VIEW, &view);
        g_pDevice->GetTransform(D3DTS_PROJECTION, &projection);
        if (frame == 1) headless::RequestClose();
    };
    headless::RunWinMain(script);

    // Row vectors, with the translation in the last row: a point at the world's origin lands 10 in
    // front of the eye.
    const float expectedView[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 10, 1}};
    // A left-handed projection with the near plane at 1 and the far plane at 1000. View z 1 gives
    // depth 0, z 1000 gives 1, and the origin at z 10 gives (10 - 1) * 1000 / 999 / 10, about
    // 0.901.
    const float expectedProjection[4][4] = {
        {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1000.0f / 999.0f, 1}, {0, 0, -1000.0f / 999.0f, 0}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(view.m[r][c], expectedView[r][c]) << "view " << r << c;
            EXPECT_FLOAT_EQ(projection.m[r][c], expectedProjection[r][c])
                << "projection " << r << c;
        }
    }
}

TEST_F(ProgramTest, FrameIsClearedToTheDarkGreyBelowTheScene) {
    headless::Image image;
    headless::Script script;
    script.afterPresent = [&](int frame) {
        headless::ReadFrame(&image);
        if (frame == 1) headless::RequestClose();
    };
    headless::RunWinMain(script);
    ASSERT_EQ(image.width, scene::kClientSize);
    ASSERT_EQ(image.height, scene::kClientSize);
    // Below the overlay and a row past every sphere's outline, as a line's end may round to the
    // next pixel; the marker is off the client area.
    int top = scene::OverlayExtent(image.height);
    for (const scene::Sphere& sphere : scene::kSpheres) {
        const double bottom = scene::Outline(sphere, image.width, image.height).bottom;
        // Rows count downwards, so the largest value wins. An outline ending at 500.2 rounds up to
        // 501, and the extra row makes the crop start at 502 at the earliest.
        top = std::max(top, static_cast<int>(std::ceil(bottom)) + 1);
    }
    EXPECT_TRUE(pixels::SameImage(
        pixels::Crop(image, 0, top, image.width, image.height - top),
        pixels::Filled(image.width, image.height - top, scene::Opaque(scene::kClear)),
        pixels::kExactRgb, "below the scene"));
}

TEST_F(ProgramTest, WindowIsShownAtItsPlaceWithItsSize) {
    headless::Script script;
    // Starts false, so the test fails if no frame is presented.
    bool visible = false;
    RECT client{};
    script.afterPresent = [&](int) {
        visible = headless::MainWindow()->visible();
        GetClientRect(g_hWnd, &client);
        headless::RequestClose();
    };
    headless::RunWinMain(script);
    EXPECT_TRUE(visible);
    // A client rectangle starts at (0, 0), so right and bottom are its width and height.
    EXPECT_EQ(client.right, scene::kClientSize);
    EXPECT_EQ(client.bottom, scene::kClientSize);
}

}  // namespace
