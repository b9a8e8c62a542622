// The program natively on Wayland, on each 3D device, as weston hears of it. Its window's app
// id is the one its desktop entry is named after, by which a compositor finds the entry's name
// and icon. Its title stays the program's caption.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "program_look.h"
#include "tests/install/app_files.h"
#include "tests/support/devices.h"
#include "weston_session.h"

namespace e2e {
namespace {

const milliseconds kPollInterval(10);

// The program's toplevel and the app ids weston was told for it.
struct Toplevel {
    std::string object;  // "<client> xdg_toplevel@<id>"; empty until the caption is set
    std::vector<std::string> appIds;
};

// The toplevel is the one given the caption.
Toplevel ProgramToplevel(const std::vector<std::string>& requests) {
    const std::string titled = std::string(".set_title(\"") + kTitle + "\")";
    Toplevel toplevel;
    for (const std::string& request : requests) {
        if (request.find(" xdg_toplevel@") == std::string::npos) continue;
        if (request.size() > titled.size() &&
            request.compare(request.size() - titled.size(), titled.size(), titled) == 0) {
            toplevel.object = request.substr(0, request.size() - titled.size());
            break;
        }
    }
    if (toplevel.object.empty()) return toplevel;
    const std::string setAppId = toplevel.object + ".set_app_id(\"";
    for (const std::string& request : requests) {
        if (request.compare(0, setAppId.size(), setAppId) == 0)
            toplevel.appIds.push_back(request.substr(setAppId.size(),
                                                     request.size() - setAppId.size() - 2));
    }
    return toplevel;
}

class NativelyOnWeston : public ::testing::TestWithParam<const char*> {};

TEST_P(NativelyOnWeston, AppIdIsTheDesktopEntrysAndTheTitleTheCaption) {
    const char* binary = std::getenv("MOUSEPICKING_BINARY");
    ASSERT_NE(binary, nullptr) << "MOUSEPICKING_BINARY must name the program to test";
    const bool logRequests = true;
    WestonSession weston(false, logRequests);
    Environment environment = weston.ClientEnvironment(false);
    environment.push_back({"LP_NUM_THREADS", "2"});
    environment.push_back({"MOUSEPICKING_DEVICE", GetParam()});
    RunningProgram program(Command{binary, {}, environment}, "mousepicking");

    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    Toplevel toplevel = ProgramToplevel(weston.RequestsLogged());
    while (toplevel.appIds.empty() && program.Running() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollInterval);
        toplevel = ProgramToplevel(weston.RequestsLogged());
    }
    ASSERT_FALSE(toplevel.object.empty())
        << "weston was told of no window titled \"" << kTitle << "\"\n"
        << program.Report() << "\n" << weston.Report();
    // Said when the device is made, before the window is shown.
    ASSERT_NE(program.StderrText().find(std::string("3D device: ") + GetParam() + " (set by"),
              std::string::npos)
        << "not on " << GetParam() << "\n" << program.Report();
    EXPECT_EQ(toplevel.appIds, std::vector<std::string>{installed::kAppId})
        << "app ids of " << toplevel.object;
}

INSTANTIATE_TEST_SUITE_P(EachDevice, NativelyOnWeston, ::testing::ValuesIn(devices::kAll),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

}  // namespace
}  // namespace e2e
