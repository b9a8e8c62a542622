// The table of device back ends: one row each, in the order the machine's choice tries them.
// OpenGL where a GPU draws it; the software device where Mesa would draw on the CPU anyway,
// since its per-frame overhead costs more than this whole scene drawn by us.
#include "d3d8/backend.h"
#include "d3d8/opengl/gl_backend.h"
#include "d3d8/software/soft_backend.h"

namespace d3d8 {

const std::vector<DeviceBackend>& DeviceBackends() {
    static const std::vector<DeviceBackend> table = {
        {"opengl", "OpenGL", &seam::Faults::noOpenGl, OpenGlMayRunHere, CreateOpenGl},
        {"software", "software", nullptr, nullptr, CreateSoftware},
    };
    return table;
}

}  // namespace d3d8
