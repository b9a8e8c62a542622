// The real program under the limits a user, a service manager or a container may set: the
// stack, the address space, data, the user's processes, a control group's tasks, open files;
// and a setting that leaves OpenGL no way to draw. Each time the program draws the scene, or
// OpenGL is refused in one line and the window still closes, or the program ends in one line.
// It never ends in a signal or a hang.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "d3d8/gpu_nodes.h"
#include "pids_group.h"
#include "program_on_x.h"

namespace {

using e2e::ExitedWith;
using e2e::LinesOf;
using e2e::milliseconds;
using e2e::OnlyOurLines;
using e2e::PidsGroup;
using e2e::ProgramOnX;
using e2e::StartsWith;
using e2e::User;

const char kSoftwareSet[] = "3D device: software (set by MOUSEPICKING_DEVICE)";
const char kOpenGlSet[] = "3D device: opengl (set by MOUSEPICKING_DEVICE)";
const char kOpenGlNeeds[] = "3D device unavailable: OpenGL needs about ";
const char kSoftwareForOpenGlNeeds[] =
    "3D device: software (OpenGL unavailable: OpenGL needs about ";
const char kOpenGlThreads[] = "3D device unavailable: OpenGL starts about ";
const char kSoftwareForOpenGlThreads[] =
    "3D device: software (OpenGL unavailable: OpenGL starts about ";
const char kIndirect[] = "3D device unavailable: LIBGL_ALWAYS_INDIRECT asks for indirect";
const char kSoftwareForIndirect[] =
    "3D device: software (OpenGL unavailable: LIBGL_ALWAYS_INDIRECT asks for indirect";

struct Limit {
    const char* name;
    const char* setup;  // shell commands before the program, each followed by "&& "
    User user;
    int pidsMax;         // > 0: in a control group of its own that allows this many tasks
    const char* device;  // MOUSEPICKING_DEVICE; empty: the program chooses
    const char* said;    // how the one line about the device begins; null: no line at all
};

void PrintTo(const Limit& limit, std::ostream* out) { *out << limit.name; }

// OpenGL on Mesa takes hundreds of megabytes of address space and of data, and two threads per
// processor, before it draws anything; the software device takes a few megabytes and no thread.
const Limit kLimits[] = {
    {"Stack64KB_software", "ulimit -s 64 && ", User::Ours, 0, "software", kSoftwareSet},
    {"Stack64KB_opengl", "ulimit -s 64 && ", User::Ours, 0, "opengl", kOpenGlSet},
    {"Stack64KB_chosen", "ulimit -s 64 && ", User::Ours, 0, "", nullptr},
    {"AddressSpace400MB_software", "ulimit -v 409600 && ", User::Ours, 0, "software",
     kSoftwareSet},
    {"AddressSpace400MB_opengl", "ulimit -v 409600 && ", User::Ours, 0, "opengl", kOpenGlNeeds},
    {"AddressSpace400MB_chosen", "ulimit -v 409600 && ", User::Ours, 0, "",
     kSoftwareForOpenGlNeeds},
    {"AddressSpace300MB_software", "ulimit -v 307200 && ", User::Ours, 0, "software",
     kSoftwareSet},
    {"AddressSpace300MB_opengl", "ulimit -v 307200 && ", User::Ours, 0, "opengl", kOpenGlNeeds},
    {"AddressSpace300MB_chosen", "ulimit -v 307200 && ", User::Ours, 0, "",
     kSoftwareForOpenGlNeeds},
    {"AddressSpace200MB_software", "ulimit -v 204800 && ", User::Ours, 0, "software",
     kSoftwareSet},
    {"AddressSpace200MB_opengl", "ulimit -v 204800 && ", User::Ours, 0, "opengl", kOpenGlNeeds},
    {"AddressSpace200MB_chosen", "ulimit -v 204800 && ", User::Ours, 0, "",
     kSoftwareForOpenGlNeeds},
    {"Data20MB_software", "ulimit -d 20480 && ", User::Ours, 0, "software", kSoftwareSet},
    {"Data20MB_opengl", "ulimit -d 20480 && ", User::Ours, 0, "opengl", kOpenGlNeeds},
    {"Data20MB_chosen", "ulimit -d 20480 && ", User::Ours, 0, "", kSoftwareForOpenGlNeeds},
    {"Data50MB_opengl", "ulimit -d 51200 && ", User::Ours, 0, "opengl", kOpenGlNeeds},
    {"Data100MB_opengl", "ulimit -d 102400 && ", User::Ours, 0, "opengl", kOpenGlNeeds},
    {"UserProcesses1_software", "prlimit --pid $$ --nproc=1 && ", User::Unprivileged, 0,
     "software", kSoftwareSet},
    {"UserProcesses1_opengl", "prlimit --pid $$ --nproc=1 && ", User::Unprivileged, 0, "opengl",
     kOpenGlThreads},
    {"UserProcesses1_chosen", "prlimit --pid $$ --nproc=1 && ", User::Unprivileged, 0, "",
     kSoftwareForOpenGlThreads},
    {"UserProcesses2_opengl", "prlimit --pid $$ --nproc=2 && ", User::Unprivileged, 0, "opengl",
     kOpenGlThreads},
    {"UserProcesses4_opengl", "prlimit --pid $$ --nproc=4 && ", User::Unprivileged, 0, "opengl",
     kOpenGlThreads},
    {"Tasks1_software", "", User::Ours, 1, "software", kSoftwareSet},
    {"Tasks1_opengl", "", User::Ours, 1, "opengl", kOpenGlThreads},
    {"Tasks2_opengl", "", User::Ours, 2, "opengl", kOpenGlThreads},
    {"Tasks4_opengl", "", User::Ours, 4, "opengl", kOpenGlThreads},
    {"Tasks4_chosen", "", User::Ours, 4, "", kSoftwareForOpenGlThreads},
    {"IndirectGlx_opengl", "export LIBGL_ALWAYS_INDIRECT=1 && ", User::Ours, 0, "opengl",
     kIndirect},
    {"IndirectGlx_chosen", "export LIBGL_ALWAYS_INDIRECT=1 && ", User::Ours, 0, "",
     kSoftwareForIndirect},
};

class LimitTest : public ProgramOnX, public ::testing::WithParamInterface<Limit> {
protected:
    // A group is removed once the program in it has ended.
    void TearDown() override {
        program_.reset();
        group_.reset();
    }

    std::unique_ptr<PidsGroup> group_;
};

// Without a device the window stays empty and Escape does nothing (the program looks at the
// key after drawing a frame, and draws none), but the window still closes normally.
TEST_P(LimitTest, GivesTheSceneOrOneLineAndTheWindowStillCloses) {
    const Limit& limit = GetParam();
    if (limit.user == User::Unprivileged && geteuid() != 0)
        GTEST_SKIP() << "only the superuser starts the program as another user";
    group_ = std::make_unique<PidsGroup>(limit.pidsMax);
    if (limit.pidsMax > 0 && !group_->Made())
        GTEST_SKIP() << "no control group of the pids controller may be made here: "
                     << std::strerror(errno);
    Start(limit.device, (limit.pidsMax > 0 ? group_->Entry() : "") + limit.setup, "", {},
          limit.user);
    ASSERT_TRUE(FindWindow());
    const bool drawing = limit.said == nullptr || StartsWith(limit.said, "3D device: ");
    if (drawing) {
        EXPECT_TRUE(ShowsTheScene("client-area"));
    } else {
        x_->Xdotool({"windowfocus", "--sync", std::to_string(window_)});
        x_->Xdotool({"keydown", "Escape"});
        EXPECT_EQ(program_->WaitExit(milliseconds(500)).kind, e2e::ExitResult::Kind::TimedOut)
            << Diagnostics();
        x_->Xdotool({"keyup", "Escape"});
    }
    ASSERT_TRUE(program_->Running()) << Diagnostics();
    EXPECT_EQ(Close(), ExitedWith(0)) << Diagnostics();
    const std::string errors = program_->StderrText();
    EXPECT_TRUE(OnlyOurLines(errors));
    const std::vector<std::string> lines = e2e::LinesButWhereFramesGo(errors);
    // With no GPU node the program takes the software device without a word, OpenGL untried.
    if (!limit.said || (!*limit.device && !d3d8::AnyGpuDeviceNode())) {
        EXPECT_TRUE(lines.empty()) << errors;
        return;
    }
    ASSERT_EQ(lines.size(), 1u) << errors;
    EXPECT_TRUE(StartsWith(lines[0], limit.said)) << errors;
}

INSTANTIATE_TEST_SUITE_P(Set, LimitTest, ::testing::ValuesIn(kLimits),
                         [](const ::testing::TestParamInfo<Limit>& limit) {
                             return std::string(limit.param.name);
                         });

// ---- Open files -------------------------------------------------------------------------------

class DescriptorLimitTest : public ProgramOnX, public ::testing::WithParamInterface<int> {};

// Without enough descriptors, libraries fail one by one, each in its own way: fontconfig and
// SDL say so in lines of their own, and a window may come without its title.
TEST_P(DescriptorLimitTest, EndsInOneLineThatNamesIt) {
    Start("software", "ulimit -n " + std::to_string(GetParam()) + " && ");
    EXPECT_EQ(program_->WaitExit(e2e::kExitTimeout), ExitedWith(1)) << Diagnostics();
    const std::vector<std::string> lines = LinesOf(program_->StderrText());
    ASSERT_EQ(lines.size(), 1u) << Diagnostics();
    EXPECT_TRUE(StartsWith(lines[0], "mousepicking: too many open files: the limit of " +
                                         std::to_string(GetParam()) + " (ulimit -n)"))
        << lines[0];
}

INSTANTIATE_TEST_SUITE_P(UlimitN, DescriptorLimitTest, ::testing::Values(4, 5),
                         [](const ::testing::TestParamInfo<int>& limit) {
                             return std::to_string(limit.param) + "Files";
                         });

// ---- Malloc's arenas under an address-space limit ---------------------------------------------

class ArenaTest : public ProgramOnX {};

// An arena per thread would reserve 64 MB of the limit, which the OpenGL check then counts as
// taken. The font thread allocates at once, so even a main thread slowed after starting it (a
// busy machine) must have made the arenas shared first.
TEST_F(ArenaTest, UnderAnAddressSpaceLimitEveryThreadSharesOneArena) {
    const char* shim = std::getenv("ARENA_REPORT_SHIM");
    ASSERT_TRUE(shim) << "ARENA_REPORT_SHIM must name the shim";
    const std::string report = runtime_.Path() + "/arenas";
    Start("software", "ulimit -v 4000000 && ", "",
          {{"LD_PRELOAD", shim}, {"ARENA_REPORT_DELAY_MS", "50"}, {"ARENA_REPORT_LOG", report}});
    ASSERT_TRUE(FindWindow());
    ASSERT_TRUE(ShowsTheScene("client-area"));
    EXPECT_EQ(Close(), ExitedWith(0)) << Diagnostics();
    int arenas = 0;
    ASSERT_TRUE(std::ifstream(report) >> arenas) << "no report in " << report;
    EXPECT_EQ(arenas, 1);
}


// The font thread reads the environment (fontconfig does) while the display opens; changing
// the environment meanwhile can crash it.
class EnvironmentChangeTest : public ProgramOnX, public ::testing::WithParamInterface<const char*> {};

TEST_P(EnvironmentChangeTest, NoVariableIsSetWhileAnotherThreadRuns) {
    const char* shim = std::getenv("SETENV_REPORT_SHIM");
    ASSERT_TRUE(shim) << "SETENV_REPORT_SHIM must name the shim";
    const std::string report = runtime_.Path() + "/set-while-threaded";
    Start(GetParam(), "", "", {{"LD_PRELOAD", shim}, {"SETENV_REPORT_LOG", report}});
    ASSERT_TRUE(FindWindow());
    ASSERT_TRUE(ShowsTheScene("client-area"));
    EXPECT_EQ(Close(), ExitedWith(0)) << Diagnostics();
    std::ifstream names(report);
    const std::string set((std::istreambuf_iterator<char>(names)), std::istreambuf_iterator<char>());
    EXPECT_EQ(set, "") << "set while another thread ran";
}

INSTANTIATE_TEST_SUITE_P(EachDevice, EnvironmentChangeTest, ::testing::Values("software", "opengl"),
                         [](const ::testing::TestParamInfo<const char*>& device) {
                             return std::string(device.param);
                         });

}  // namespace
