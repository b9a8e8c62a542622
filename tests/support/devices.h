// The devices the build makes, for tests and benchmarks that run on each one. A device is
// chosen through the platform's own setting.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "device_names.h"

namespace devices {

const char* const kVariable = "MOUSEPICKING_DEVICE";
const char* const kAll[] = {MOUSEPICKING_DEVICE_NAMES};  // as the device table lists them
// The device the others are compared with: each other device makes a pair with it for a
// cross-check.
const char* const kReference = "software";

// What the OpenGL device says on standard error, when the setting chose it, each time its
// frames change the way they reach the window: straight into it when the window has the back
// buffer's size, otherwise through a back buffer of its own, stretched.
const char* const kFramesIntoWindow = "3D device: frames drawn straight into the window\n";
const char* const kFramesStretched =
    "3D device: frames drawn off-screen and stretched onto the window\n";

// Every device, then "" for the device's own choice.
inline std::vector<const char*> EachAndChosen() {
    std::vector<const char*> devices(std::begin(kAll), std::end(kAll));
    devices.push_back("");
    return devices;
}

// Asks for one device while it lives, then puts the setting back as it was.
class Forced {
public:
    // Null leaves the choice to the program.
    explicit Forced(const char* device) {
        if (const char* old = std::getenv(kVariable)) {
            hadOld_ = true;
            old_ = old;
        }
        if (device) {
            setenv(kVariable, device, 1);
        } else {
            unsetenv(kVariable);
        }
    }
    ~Forced() {
        if (hadOld_) {
            setenv(kVariable, old_.c_str(), 1);
        } else {
            unsetenv(kVariable);
        }
    }
    Forced(const Forced&) = delete;
    Forced& operator=(const Forced&) = delete;

private:
    bool hadOld_ = false;
    std::string old_;
};

}  // namespace devices
