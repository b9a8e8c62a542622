// The whole program on the headless host when one allocation fails while it draws. Every call
// returns, the frame goes without what could not be made, and the run goes on to draw what it
// would have drawn. Each allocation in the frame after the moment fails in turn, one per run.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "testing.h"
#include "tests/support/allocations.h"
#include "tests/support/devices.h"
#include "tests/support/pixels.h"

namespace {

struct Moment {
    const char* name;
    const char* device;
    int frame;    // the allocations after this frame's Present fail; 0: from the first pump
    bool resize;  // the client area changes size then, so that the device makes its stretch
};

void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }

// The first frame makes the font's strike, its first glyphs and the device's first frame; a
// later one draws a number of new digits; a resized window gets a stretch of its own.
// OpenGL's driver allocates as it pleases (libLLVM uses new while it compiles), so OpenGL is
// tested only at a steady frame.
const Moment kMoments[] = {
    {"FirstFrame_software", "software", 0, false},
    {"NewDigits_software", "software", 3, false},
    {"NewDigits_opengl", "opengl", 3, false},
    {"Resized_software", "software", 3, true},
};

const int kFramesAfter = 3;
const uint64_t kStart = 5000;  // ms; the clock stands still except at the moment
const int kMostAllocations = 500;

// The run's last frame, and whether the failure asked for came in the frame after the moment.
struct Drawn {
    headless::Image last;
    bool failedInTime = false;
    headless::Run run;
};

Drawn RunFailing(const Moment& moment, long nth) {
    Drawn drawn;
    const int lastFrame = moment.frame + kFramesAfter;
    headless::Script script;
    script.beforePump = [&](int pump) {
        if (pump != 1) return;
        headless::SetTickCount(kStart);
        if (moment.frame == 0) allocations::FailNth(nth);
    };
    script.afterPresent = [&](int frame) {
        if (frame == moment.frame) {
            if (moment.resize) headless::ResizeClient(500, 420);
            headless::SetTickCount(kStart + 1001);  // a second is over: another number
            allocations::FailNth(nth);              // after the test's own allocations
        }
        if (frame == moment.frame + 1) drawn.failedInTime = allocations::Failed();
        if (frame == lastFrame) {
            allocations::FailNth(0);
            EXPECT_TRUE(headless::ReadFrame(&drawn.last));
            headless::RequestClose();
        }
    };
    script.maxPumps = 2000;
    drawn.run = headless::RunWinMain(script);
    allocations::FailNth(0);
    return drawn;
}

class OutOfMemoryTest : public ::testing::TestWithParam<Moment> {
protected:
    void SetUp() override {
        forced_ = std::make_unique<devices::Forced>(GetParam().device);
        headless::Install();
    }
    void TearDown() override { headless::EndProcess(); }

    std::unique_ptr<devices::Forced> forced_;
};

TEST_P(OutOfMemoryTest, EveryCallReturnsAndTheRunDrawsOnAsItWould) {
    const Moment& moment = GetParam();
    const Drawn expected = RunFailing(moment, 0);
    ASSERT_EQ(expected.run.device, moment.device);
    ASSERT_EQ(expected.run.exitCode, 0);
    int failures = 0;
    for (long nth = 1; nth <= kMostAllocations; ++nth) {
        SCOPED_TRACE(testing::Message() << "allocation " << nth << " failed");
        testing::internal::CaptureStderr();
        const Drawn drawn = RunFailing(moment, nth);
        const std::string errors = testing::internal::GetCapturedStderr();
        if (!drawn.failedInTime) break;
        ++failures;
        EXPECT_EQ(drawn.run.exitCode, 0);
        EXPECT_FALSE(drawn.run.overran);
        EXPECT_EQ(drawn.run.device, moment.device);
        EXPECT_EQ(errors.find("font"), std::string::npos) << "the font was given up: " << errors;
        EXPECT_TRUE(pixels::SameImage(drawn.last, expected.last, pixels::kExactRgb,
                                      "allocation " + std::to_string(nth)));
    }
    EXPECT_GT(failures, 0) << "no allocation in the frame after the moment";
    EXPECT_LT(failures, kMostAllocations) << "the frame never ended";
}

INSTANTIATE_TEST_SUITE_P(WhileDrawing, OutOfMemoryTest, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<Moment>& moment) {
                             return std::string(moment.param.name);
                         });

}  // namespace
