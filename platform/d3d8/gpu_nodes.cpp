// The GPU device nodes, found by their names under /dev.
#include "d3d8/gpu_nodes.h"

#include <glob.h>

#include <initializer_list>

namespace d3d8 {

bool AnyGpuDeviceNode() {
    for (const char* pattern : {"/dev/dri/renderD*", "/dev/nvidia[0-9]*"}) {
        glob_t nodes{};
        const bool found = glob(pattern, 0, nullptr, &nodes) == 0;
        globfree(&nodes);
        if (found) return true;
    }
    return false;
}

}  // namespace d3d8
