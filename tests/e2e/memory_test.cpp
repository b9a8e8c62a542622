// The real program when an allocation fails, as on a machine out of memory (a shim loaded with
// LD_PRELOAD fails the one asked for). While it draws, the frame goes without what could not be
// made and the program runs on. While it starts, it ends in one line, or runs on without what
// it could not make.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_on_x.h"
#include "tests/support/scene.h"

namespace {

using e2e::ExitedWith;
using e2e::LinesOf;
using e2e::milliseconds;
using e2e::OnlyOurLines;
using e2e::ProgramOnX;

const std::string kSoftwareSet = e2e::DeviceSetLine("software");
const char kNotEnoughMemory[] = "mousepicking: not enough memory";

class FailedAllocation : public ProgramOnX {
protected:
    // On the software device: OpenGL's driver does not survive failures of its own
    // allocations.
    void StartFailing(long nth, long afterMs, bool newOnly) {
        const char* shim = std::getenv("FAIL_ALLOCATION_SHIM");
        ASSERT_TRUE(shim) << "FAIL_ALLOCATION_SHIM must name the shim";
        log_ = runtime_.Path() + "/failed";
        std::vector<std::pair<std::string, std::string>> env = {
            {"LD_PRELOAD", shim},
            {"FAIL_ALLOCATION_NTH", std::to_string(nth)},
            {"FAIL_ALLOCATION_AFTER_MS", std::to_string(afterMs)},
            {"FAIL_ALLOCATION_LOG", log_}};
        if (newOnly) env.push_back({"FAIL_ALLOCATION_NEW_ONLY", "1"});
        Start("software", "", "", env);
    }

    // Where the shim failed the allocation, once it has.
    std::string Failure() {
        std::ostringstream text;
        text << std::ifstream(log_).rdbuf();
        return text.str();
    }

    // Closes it as a user would when memory runs short: asking again while it runs on, since a
    // program with no room for a message drops it (its close request too).
    e2e::ExitResult CloseAskingAgain() {
        e2e::ExitResult result;
        for (int asked = 0; asked < 5 && result.kind == e2e::ExitResult::Kind::TimedOut;
             ++asked) {
            x_->SendCloseRequest(window_);
            result = program_->WaitExit(milliseconds(1000));
        }
        return result;
    }

    // True once the window shows, false once the program has ended (or neither came in time).
    bool ShowsWindowOrEnds() {
        for (auto waited = milliseconds(0); waited < e2e::kStartTimeout;
             waited += milliseconds(50)) {
            if (!program_->Running()) return false;
            if (const auto window = x_->FindViewableWindow(e2e::kTitle, milliseconds(50))) {
                window_ = *window;
                return true;
            }
        }
        return false;
    }

    bool WaitForFailure(milliseconds timeout) {
        for (auto waited = milliseconds(0); waited < timeout; waited += milliseconds(20)) {
            if (!Failure().empty()) return true;
            usleep(20000);
        }
        return false;
    }

    // New frames show: the pointer lights the sphere under it.
    ::testing::AssertionResult DrawsNewFrames() {
        const e2e::Point centre = e2e::CentreOf(scene::kSphereA);
        x_->Xdotool({"mousemove", std::to_string(e2e::kClientArea.x + centre.x),
                     std::to_string(e2e::kClientArea.y + centre.y)});
        if (x_->WaitForColour(SphereA(), e2e::kHovered, true, e2e::kFrameTimeout))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "no new frame; client area saved to "
               << x_->SavePng(x_->Grab(e2e::kClientArea), "hovered") << "\n"
               << Diagnostics();
    }

    std::string log_;
};

class WhileDrawingTest : public FailedAllocation, public ::testing::WithParamInterface<long> {};

// Two seconds in, the program only draws: each frame makes its font object and lays out the
// overlay's text, and new digits come as the frame rate changes.
TEST_P(WhileDrawingTest, TheProgramDrawsOn) {
    StartFailing(GetParam(), 2000, false);
    ASSERT_TRUE(FindWindow());
    ASSERT_TRUE(ShowsTheScene("before"));
    // The pointer rests over the window, where SDL follows it from its events. Elsewhere each
    // frame asks the X server, and Xlib and xcb do not survive a failed allocation there.
    const e2e::Point rest = e2e::kBackgroundSamples[1];
    x_->Xdotool({"mousemove", std::to_string(e2e::kClientArea.x + rest.x),
                 std::to_string(e2e::kClientArea.y + rest.y)});
    ASSERT_TRUE(WaitForFailure(e2e::kFrameTimeout)) << "no allocation failed\n" << Diagnostics();
    ASSERT_TRUE(program_->Running()) << Failure() << Diagnostics();
    EXPECT_TRUE(DrawsNewFrames()) << Failure();
    EXPECT_GT(TextPixels(), 100) << "the overlay's text is drawn again";
    EXPECT_EQ(CloseAskingAgain(), ExitedWith(0)) << Failure() << Diagnostics();
    EXPECT_EQ(program_->StderrText(), kSoftwareSet + "\n") << Failure();
}

INSTANTIATE_TEST_SUITE_P(AtSteadyState, WhileDrawingTest, ::testing::Range(1L, 9L),
                         [](const ::testing::TestParamInfo<long>& nth) {
                             return "Allocation" + std::to_string(nth.param);
                         });

// Allocations through new from the start: the program's own, with the layer's, up to its first
// frames (the libraries it stands on are written in C and allocate with malloc).
const long kStartUpAllocations = 40;
const long kAllocationsPerTest = 10;

class WhileStartingTest : public FailedAllocation, public ::testing::WithParamInterface<long> {};

// Either it ends at once in one line, before its window shows or just after (the message queue
// is made once the loop runs). Or it runs without what it could not make (the font thread's
// work is done again later; a missing device is said in one line) and closes normally.
TEST_P(WhileStartingTest, TheProgramEndsInOneLineOrRunsOn) {
    for (long nth = GetParam(); nth < GetParam() + kAllocationsPerTest; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " through new failed");
        StartFailing(nth, 0, true);
        const e2e::ExitResult result =
            ShowsWindowOrEnds() ? CloseAskingAgain() : program_->WaitExit(e2e::kExitTimeout);
        const std::string errors = program_->StderrText();
        const std::vector<std::string> lines = LinesOf(errors);
        if (result == ExitedWith(1)) {
            ASSERT_FALSE(lines.empty()) << Failure();
            EXPECT_EQ(lines.back(), kNotEnoughMemory) << Failure() << Diagnostics();
            EXPECT_LE(lines.size(), 2u) << "only the device's line before it\n" << Diagnostics();
            continue;
        }
        EXPECT_EQ(result, ExitedWith(0)) << Failure() << Diagnostics();
        EXPECT_TRUE(OnlyOurLines(errors)) << Failure();
        for (const std::string& line : lines) {
            EXPECT_TRUE(line == kSoftwareSet ||
                        line == "3D device unavailable: not enough memory; the window stays empty")
                << line << "\n" << Failure();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AtStartUp, WhileStartingTest,
                         ::testing::Range(1L, kStartUpAllocations + 1, kAllocationsPerTest),
                         [](const ::testing::TestParamInfo<long>& first) {
                             return "Allocations" + std::to_string(first.param) + "To" +
                                    std::to_string(first.param + kAllocationsPerTest - 1);
                         });

}  // namespace
