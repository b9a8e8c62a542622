// A control group of its own in the pids hierarchy, for running the program where only so many
// tasks (threads included) may exist.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace e2e {

// cgroup v1's pids hierarchy, or v2's where the controller is enabled; removed once empty.
// Made() is false when the test may not make one.
class PidsGroup {
public:
    explicit PidsGroup(int most) {
        namespace fs = std::filesystem;
        for (const char* root : {"/sys/fs/cgroup/pids", "/sys/fs/cgroup"}) {
            const fs::path group = fs::path(root) / ("mousepicking-" + std::to_string(getpid()));
            if (mkdir(group.c_str(), 0755) != 0) continue;
            if (std::ofstream(group / "pids.max") << most) {
                path_ = group;
                return;
            }
            rmdir(group.c_str());
        }
    }
    ~PidsGroup() {
        if (!path_.empty()) rmdir(path_.c_str());
    }
    PidsGroup(const PidsGroup&) = delete;
    PidsGroup& operator=(const PidsGroup&) = delete;

    bool Made() const { return !path_.empty(); }
    // Puts the shell that becomes the program into the group.
    std::string Entry() const { return "echo $$ > " + (path_ / "cgroup.procs").string() + " && "; }

private:
    std::filesystem::path path_;
};

}  // namespace e2e
