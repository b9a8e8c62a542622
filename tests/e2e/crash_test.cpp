// The real program crashing, or sent a crash's signal by another process (a watchdog's kill
// -ABRT for a core). Only a crash while the display's connection is hung up counts as the
// display lost. Any other ends the program as it would without the handler: by its signal with
// its core dump, or with a sanitizer's report.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "program_on_x.h"

namespace {

using e2e::ExitResult;
using e2e::ProgramOnX;

#ifdef __SANITIZE_ADDRESS__
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif

struct Crash {
    const char* name;
    const char* with;  // the shim's CRASH_WITH, from inside; null: sent with kill
    int signal;
    bool hungUpSocket;  // a socket other than the display's hangs up first, as D-Bus's may
};

void PrintTo(const Crash& crash, std::ostream* out) { *out << crash.name; }

const Crash kCrashes[] = {
    {"Fault", "fault", SIGSEGV, false},
    {"FaultBesideAHungUpSocket", "fault", SIGSEGV, true},
    {"Abort", "abort", SIGABRT, false},
    {"AbortBesideAHungUpSocket", "abort", SIGABRT, true},
    {"SentAbort", nullptr, SIGABRT, false},
    {"SentSegmentationFault", nullptr, SIGSEGV, false},
    {"SentBusError", nullptr, SIGBUS, false},
};

class CrashTest : public ProgramOnX, public ::testing::WithParamInterface<Crash> {};

TEST_P(CrashTest, EndsAsWithoutTheHandler) {
    const Crash& crash = GetParam();
    std::vector<std::pair<std::string, std::string>> env;
    if (crash.with) {
        const char* shim = std::getenv("CRASH_SHIM");
        ASSERT_TRUE(shim) << "CRASH_SHIM must name the shim";
        env = {{"LD_PRELOAD", shim}, {"CRASH_AFTER_MS", "2000"}, {"CRASH_WITH", crash.with}};
        if (crash.hungUpSocket) env.push_back({"CRASH_HUNG_UP_SOCKET", "1"});
        // A sanitizer's runtime wants to be loaded first; the shim is not sanitized.
        const char* options = std::getenv("ASAN_OPTIONS");
        env.push_back({"ASAN_OPTIONS",
                       std::string(options ? options : "") + ":verify_asan_link_order=0"});
    }
    Start("software", "", "", env);
    ASSERT_TRUE(FindWindow());
    ASSERT_TRUE(ShowsTheScene("client-area"));
    if (!crash.with) program_->SendSignal(crash.signal);
    const ExitResult ended = program_->WaitExit(e2e::kExitTimeout);
    const std::string errors = program_->StderrText();
    EXPECT_EQ(errors.find(e2e::kConnectionLost), std::string::npos) << errors;
    // AddressSanitizer reports faults and bus errors, then aborts as its options say.
    if (kSanitized && crash.signal != SIGABRT) {
        EXPECT_NE(errors.find("ERROR: AddressSanitizer: "), std::string::npos) << errors;
        EXPECT_NE(ended.kind, ExitResult::Kind::TimedOut) << errors;
        return;
    }
    EXPECT_EQ(ended, (ExitResult{ExitResult::Kind::Signalled, crash.signal})) << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(OfTheProgram, CrashTest, ::testing::ValuesIn(kCrashes),
                         [](const ::testing::TestParamInfo<Crash>& crash) {
                             return std::string(crash.param.name);
                         });

}  // namespace
