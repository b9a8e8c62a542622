// The address-space limit and OpenGL; see address_space.h.
#include "host/sdl/address_space.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace host {
namespace {

const uint64_t kMegabyte = 1 << 20;

// Measured with Mesa's llvmpipe sharing one arena: about 300 MB for the driver and libLLVM,
// and 16 MB for each processor (two threads and their stacks). The fixed part has room for
// the first frames' shaders.
const uint64_t kOpenGlFixed = 384 * kMegabyte;
const uint64_t kOpenGlPerProcessor = 16 * kMegabyte;

// RLIM_INFINITY when there is none.
rlim_t AddressSpaceLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return RLIM_INFINITY;
    return limit.rlim_cur;
}

uint64_t AddressSpaceUsed() {
    uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

void ShareOneMallocArenaUnderALimit() {
    if (AddressSpaceLimit() != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
}

std::string OpenGlAddressSpaceShortfall() {
    const rlim_t limit = AddressSpaceLimit();
    if (limit == RLIM_INFINITY) return {};
    const uint64_t used = AddressSpaceUsed();
    const uint64_t left = limit > used ? limit - used : 0;
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    const uint64_t needed =
        kOpenGlFixed + kOpenGlPerProcessor * static_cast<uint64_t>(processors > 0 ? processors : 1);
    if (left >= needed) return {};
    return "OpenGL needs about " + std::to_string(needed / kMegabyte) +
           " MB of address space, its limit leaves " + std::to_string(left / kMegabyte) + " MB";
}

}  // namespace host
