// What the process's limits leave for OpenGL; see opengl_room.h.
#include "host/sdl/opengl_room.h"

#include <dirent.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace host {
namespace {

const uint64_t kMegabyte = 1 << 20;
const uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

// Measured with Mesa's llvmpipe and one shared arena, on top of what the process holds when it
// asks and the stacks of the driver's threads: the driver and libLLVM take about 300 MB of
// address space and 45 MB of data. Both figures below leave room for the first frames' shaders.
const uint64_t kOpenGlAddressSpace = 384 * kMegabyte;
const uint64_t kOpenGlData = 64 * kMegabyte;

// llvmpipe draws with one thread per processor (LP_NUM_THREADS sets how many), compiles with
// as many again, and starts one more.
uint64_t DriverThreads() {
    const char* setting = std::getenv("LP_NUM_THREADS");
    long processors = setting && *setting ? std::atol(setting) : sysconf(_SC_NPROCESSORS_ONLN);
    return 2 * static_cast<uint64_t>(std::max(processors, 1L)) + 1;
}

// What a thread's stack takes: the stack limit (ulimit -s) when the process started.
uint64_t ThreadStack() {
    pthread_attr_t defaults;
    size_t size = 8 * kMegabyte;
    if (pthread_getattr_default_np(&defaults) == 0) {
        pthread_attr_getstacksize(&defaults, &size);
        pthread_attr_destroy(&defaults);
    }
    return size;
}

// RLIM_INFINITY when there is none.
rlim_t Limit(int resource) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) return RLIM_INFINITY;
    return limit.rlim_cur;
}

// The number after `field` in /proc/self/status, in its own unit and base; 0 when there is none.
uint64_t StatusField(const std::string& field, int base) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, field.size(), field) == 0)
            return std::strtoull(line.c_str() + field.size(), nullptr, base);
    }
    return 0;
}

uint64_t AddressSpaceUsed() {
    uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

uint64_t DataUsed() { return StatusField("VmData:", 10) * 1024; }

uint64_t LeftOf(rlim_t limit, uint64_t used) { return limit > used ? limit - used : 0; }

std::string MemoryShortfall(const char* kind, rlim_t limit, uint64_t used, uint64_t needed) {
    if (limit == RLIM_INFINITY) return {};
    const uint64_t left = LeftOf(limit, used);
    if (left >= needed) return {};
    return "OpenGL needs about " + std::to_string(needed / kMegabyte) + " MB of " + kind +
           ", its limit leaves " + std::to_string(left / kMegabyte) + " MB";
}

// The kernel lets the superuser, and a holder of CAP_SYS_ADMIN or CAP_SYS_RESOURCE, start
// threads past the limit.
bool EscapesProcessLimit() {
    if (getuid() == 0) return true;
    const uint64_t effective = StatusField("CapEff:", 16);
    const int kSysAdmin = 21, kSysResource = 24;
    return effective & ((uint64_t{1} << kSysAdmin) | (uint64_t{1} << kSysResource));
}

// The number of threads on the machine: the second number of /proc/loadavg's "running/total".
uint64_t ThreadsOnTheMachine() {
    std::ifstream loadavg("/proc/loadavg");
    std::string average, scheduling;
    loadavg >> average >> average >> average >> scheduling;
    const size_t slash = scheduling.find('/');
    return slash == std::string::npos ? 0 : std::strtoull(&scheduling[slash + 1], nullptr, 10);
}

// The threads of all processes of this user (the real one), which the limit counts; 0 when
// that cannot be told.
uint64_t ThreadsOfThisUser() {
    DIR* processes = opendir("/proc");
    if (!processes) return 0;
    const std::string uid = std::to_string(getuid());
    uint64_t threads = 0;
    while (const dirent* entry = readdir(processes)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
        bool ours = false;
        for (std::string line; std::getline(status, line);) {
            std::istringstream fields(line);
            std::string name, value;
            fields >> name >> value;
            if (name == "Uid:") ours = value == uid;
            if (name == "Threads:" && ours) threads += std::strtoull(value.c_str(), nullptr, 10);
        }
    }
    closedir(processes);
    return threads;
}

// How many threads the user's process limit (ulimit -u) leaves; kUnlimited when `needed`
// cannot reach the limit. The machine's total is cheap to read and usually settles that.
uint64_t ProcessLimitRoom(uint64_t needed) {
    const rlim_t limit = Limit(RLIMIT_NPROC);
    if (limit == RLIM_INFINITY || EscapesProcessLimit()) return kUnlimited;
    if (LeftOf(limit, ThreadsOnTheMachine()) >= needed) return kUnlimited;
    return LeftOf(limit, ThreadsOfThisUser());
}

// A control group's pids.max counts every thread in the group, and each group above it has a
// limit of its own; the room is the least of them. The pids controller is /proc/self/cgroup's
// "N:pids:/path" on cgroup v1 and "0::/path" on v2.
uint64_t ControlGroupRoom() {
    uint64_t room = kUnlimited;
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        std::string root;
        if (controllers == ",,") root = "/sys/fs/cgroup";
        if (controllers.find(",pids,") != std::string::npos) root = "/sys/fs/cgroup/pids";
        if (root.empty()) continue;
        for (std::string group = line.substr(second + 1); !group.empty();
             group.resize(group.rfind('/'))) {
            std::string most;
            uint64_t current = 0;
            std::ifstream(root + group + "/pids.max") >> most;
            std::ifstream(root + group + "/pids.current") >> current;
            if (!most.empty() && most != "max")
                room = std::min(room, LeftOf(std::strtoull(most.c_str(), nullptr, 10), current));
        }
    }
    return room;
}

std::string ThreadShortfall() {
    const uint64_t needed = DriverThreads();
    const std::string starts = "OpenGL starts about " + std::to_string(needed) + " threads, ";
    const uint64_t processes = ProcessLimitRoom(needed);
    if (processes < needed)
        return starts + "the limit on the user's processes leaves " + std::to_string(processes);
    const uint64_t group = ControlGroupRoom();
    if (group < needed)
        return starts + "its control group's limit leaves " + std::to_string(group);
    return {};
}

}  // namespace

void ShareOneMallocArenaUnderALimit() {
    if (Limit(RLIMIT_AS) != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
}

std::string OpenGlShortfall() {
    const uint64_t stacks = DriverThreads() * ThreadStack();
    std::string shortfall = MemoryShortfall("address space", Limit(RLIMIT_AS), AddressSpaceUsed(),
                                            kOpenGlAddressSpace + stacks);
    if (shortfall.empty())
        shortfall = MemoryShortfall("data", Limit(RLIMIT_DATA), DataUsed(), kOpenGlData + stacks);
    if (shortfall.empty()) shortfall = ThreadShortfall();
    return shortfall;
}

}  // namespace host
