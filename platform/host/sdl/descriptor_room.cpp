// The descriptor limit and what the program opens; see descriptor_room.h.
#include "host/sdl/descriptor_room.h"

#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>

namespace host {
namespace {

// Up to 8 are open at once here (the standard streams, three X connections, fontconfig's
// files and the GL driver's). Twice as many leaves room for D-Bus and a GPU driver's.
const rlim_t kDescriptorsNeeded = 16;

// The descriptors open now, without the one that reads the directory. The limit when no
// descriptor is left to read it with; 0 when it cannot be read for another reason.
rlim_t DescriptorsOpen(rlim_t limit) {
    DIR* open = opendir("/proc/self/fd");
    if (!open) return errno == EMFILE ? limit : 0;
    rlim_t count = 0;
    while (const dirent* entry = readdir(open)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(open);
    return count - 1;
}

}  // namespace

std::string DescriptorShortfall() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return {};
    const rlim_t open = DescriptorsOpen(limit.rlim_cur);
    const rlim_t left = limit.rlim_cur > open ? limit.rlim_cur - open : 0;
    if (left >= kDescriptorsNeeded) return {};
    return "too many open files: the limit of " + std::to_string(limit.rlim_cur) +
           " (ulimit -n) leaves " + std::to_string(left) + ", the program needs about " +
           std::to_string(kDescriptorsNeeded);
}

}  // namespace host
