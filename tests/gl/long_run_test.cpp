// A few thousand frames with the cursor sweeping over the spheres, ended by each quit path
// that draws frames. Run under the sanitizers too, where a leak or a bad access fails it.
#include <gtest/gtest.h>

#include <string>

#include "testing.h"

namespace {

const int kFrames = 2000;

struct QuitBy {
    std::string name;
    void (*quit)();
};

void PrintTo(const QuitBy& quit, std::ostream* out) { *out << quit.name; }

class LongRunTest : public ::testing::TestWithParam<QuitBy> {};

TEST_P(LongRunTest, EndsCleanlyAfterThousandsOfFrames) {
    headless::Install();
    headless::Script script;
    script.maxPumps = 20 * kFrames;
    script.afterPresent = [&](int frame) {
        // Across the client area and beyond its edges, through both spheres.
        const int x = 100 + (frame * 7) % 800 - 100, y = 100 + (frame * 3) % 700 - 50;
        headless::MoveCursor(x, y);
        headless::SetTickCount(10000 + 16ull * frame);
        if (frame == kFrames) GetParam().quit();
    };
    headless::Run run = headless::RunWinMain(script);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.overran);
    EXPECT_GE(run.frames, kFrames);
    EXPECT_EQ(run.glErrors, 0);
    const seam::LiveObjects& live = run.liveAtExit;
    EXPECT_EQ(live.direct3d + live.devices + live.vertexBuffers + live.indexBuffers + live.fonts,
              0);
    headless::EndProcess();
}

INSTANTIATE_TEST_SUITE_P(
    QuitPaths, LongRunTest,
    ::testing::Values(QuitBy{"Close", [] { headless::RequestClose(); }},
                      QuitBy{"Escape", [] { headless::PressKey(host::Key::Escape); }}),
    [](const ::testing::TestParamInfo<QuitBy>& quit) { return quit.param.name; });

}  // namespace
