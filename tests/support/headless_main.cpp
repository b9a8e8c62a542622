// The main of the headless test programs, which makes sure every test runs on the device it
// asked for. A device made under MOUSEPICKING_DEVICE=<name> that is not <name> fails the test.
// Each test prints which device it got. A program started with --device=<name> refuses to run
// unless the setting names that device, so a lost environment cannot quietly move a suite to
// the other device.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "seam.h"
#include "tests/support/devices.h"

namespace {

class DeviceCheck final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { first_ = seam::g_devicesTaken.size(); }

    void OnTestEnd(const ::testing::TestInfo&) override {
        std::string taken;
        for (size_t i = first_; i < seam::g_devicesTaken.size(); ++i) {
            const seam::DeviceTaken& device = seam::g_devicesTaken[i];
            taken += (taken.empty() ? "" : " ") + device.taken;
            if (IsDeviceName(device.requested) && device.taken != device.requested)
                ADD_FAILURE() << "asked for the " << device.requested << " device, got "
                              << device.taken;
        }
        if (!taken.empty()) std::printf("[  DEVICE  ] %s\n", taken.c_str());
    }

    static bool IsDeviceName(const std::string& name) {
        for (const char* device : devices::kAll) {
            if (name == device) return true;
        }
        return false;
    }

private:
    size_t first_ = 0;
};

// --device=<name>, which the build passes to a program it runs once per device.
bool HasTheDeviceItWasRunFor(int argc, char** argv) {
    const char kFlag[] = "--device=";
    const char* wanted = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) wanted = argv[i] + sizeof kFlag - 1;
    }
    if (!wanted) return true;
    const char* setting = std::getenv("MOUSEPICKING_DEVICE");
    if (setting && std::strcmp(setting, wanted) == 0) return true;
    std::fprintf(stderr, "these tests run on the %s device, but MOUSEPICKING_DEVICE is %s\n",
                 wanted, setting ? setting : "not set");
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests) && !HasTheDeviceItWasRunFor(argc, argv)) return 1;
    // Listeners hear of a test's end in reverse order, so a failure this one adds still counts
    // for its test.
    ::testing::UnitTest::GetInstance()->listeners().Append(new DeviceCheck);
    return RUN_ALL_TESTS();
}
