// The frame-rate counter, frame by frame with the tick count set for each frame. With no
// device there is no font object, so only the counting runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_window.h"
#include "overlay/frame_rate.h"
#include "testing.h"

namespace {

struct CounterCase {
    const char* name;
    std::vector<DWORD> ticks;  // one frame at each tick
    std::vector<DWORD> shown;  // the number shown after each of the last frames
};

void PrintTo(const CounterCase& c, std::ostream* out) { *out << c.name; }

// Ticks 16.8 ms apart from 5000, so that 60 of them fit in each counted second.
std::vector<DWORD> SteadySixtyFramesASecond() {
    std::vector<DWORD> ticks;
    for (DWORD frame = 0; frame < 300; ++frame) ticks.push_back(5000 + frame * 168 / 10);
    return ticks;
}

const DWORD kWrap = 0xFFFFFFFF;

class FrameRateCounterTest : public ::testing::TestWithParam<CounterCase> {
protected:
    void SetUp() override {
        headless::Install();
        g_pDevice = nullptr;
        g_dwFrames = g_dwFrameRate = g_dwNextTick = 0;  // as the process starts
    }
    void TearDown() override { headless::EndProcess(); }
};

TEST_P(FrameRateCounterTest, ShowsTheFramesOfTheLastCompletedSecond) {
    const CounterCase& c = GetParam();
    ASSERT_LE(c.shown.size(), c.ticks.size());
    std::vector<DWORD> shown;
    for (DWORD tick : c.ticks) {
        headless::SetTickCount(tick);
        DrawFrameRate();
        shown.push_back(g_dwFrameRate);
    }
    EXPECT_EQ(std::vector<DWORD>(shown.end() - c.shown.size(), shown.end()), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameRateCounterTest,
    ::testing::Values(
        CounterCase{"FirstSecondShowsZero", {5000, 5001, 5500, 5999, 6000}, {0, 0, 0, 0, 0}},
        CounterCase{"TickEqualToTheDeadlineDoesNotCloseTheSecond",
                    {5000, 5400, 6000, 6001, 7001, 7002},
                    {0, 0, 0, 3, 3, 2}},
        CounterCase{"FramesMoreThanASecondApartEachShowOne",
                    {5000, 6001, 7002, 9000, 20000},
                    {0, 1, 1, 1, 1}},
        CounterCase{"SteadySixtyFramesASecondShowsSixty", SteadySixtyFramesASecond(), {60}},
        CounterCase{"ASecondAcrossTheWrapLastsASecond",
                    {kWrap - 499, kWrap - 100, kWrap, 0, 400, 500, 501},
                    {0, 0, 0, 0, 0, 0, 6}},
        CounterCase{"FirstFramePastHalfTheRangeOpensTheFirstSecond",
                    {0x90000000u, 0x90000000u + 1001},
                    {0, 1}},
        CounterCase{"FirstFrameAtTickZeroOpensTheFirstSecond", {0, 500, 1000, 1001}, {0, 0, 0, 3}}),
    [](const ::testing::TestParamInfo<CounterCase>& c) { return std::string(c.param.name); });

}  // namespace
