// The program with a scene whose start-up hook fails: the window is still shown, the loop
// runs until it retrieves the quit message, and shut-down goes through every step.
#include <gtest/gtest.h>

#include <algorithm>

#include "scene/scene.h"
#include "testing.h"

static int g_releaseSceneCalls = 0;

bool CreateScene() { return false; }
void ReleaseScene() { ++g_releaseSceneCalls; }

namespace {

TEST(FailingScene, ShowsTheWindowThenShutsDownInFull) {
    headless::Install();
    headless::StartTrace();
    headless::Run run = headless::RunWinMain(headless::Script());
    seam::Trace trace = headless::StopTrace();

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.overran);
    EXPECT_EQ(run.frames, 0) << "the quit message was waiting when the loop began";
    EXPECT_EQ(g_releaseSceneCalls, 1);
    const seam::Trace expectedOrder = {{"PostQuitMessage", {0}},
                                       {"ShowWindow", {10}},
                                       {"UpdateWindow"},
                                       {"PeekMessageA", {0x0012}},
                                       {"Device destroyed"},
                                       {"Direct3D destroyed"},
                                       {"UnregisterClassA", {}, "Mouse Picking"}};
    auto at = trace.begin();
    for (const seam::Call& step : expectedOrder) {
        at = std::find(at, trace.end(), step);
        EXPECT_NE(at, trace.end()) << "missing or out of order: " << step;
    }
    // The window was never closed, so it and its class are left to the end of the process.
    EXPECT_EQ(run.liveAtExit.devices + run.liveAtExit.direct3d, 0);
    EXPECT_EQ(run.liveAtExit.windows, 1);
    EXPECT_EQ(run.liveAtExit.windowClasses, 1);
}

}  // namespace
