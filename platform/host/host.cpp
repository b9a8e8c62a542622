// The one installed host back end.
#include "host/host.h"

#include <cstdio>
#include <cstdlib>

namespace host {

static Host* g_host = nullptr;

void SetHost(Host* host) { g_host = host; }

Host& CurrentHost() {
    if (!g_host) {
        std::fprintf(stderr, "platform: no host installed before the first window call\n");
        std::abort();
    }
    return *g_host;
}

}  // namespace host
