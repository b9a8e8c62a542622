// The table of device back ends, one row each, in the order the machine's choice tries them.
// OpenGL is taken where a GPU draws it. Where Mesa would draw on the CPU anyway, the software
// device is taken: Mesa's per-frame overhead costs more than our drawing of the whole scene.
// The same holds in a browser for WebGL drawn by SwiftShader. A build makes the back ends that
// its MOUSEPICKING_DEVICES lists.
#include "d3d8/backend.h"
#include "d3d8/software/soft_backend.h"
#ifdef MOUSEPICKING_DEVICE_OPENGL
#include "d3d8/opengl/gl_backend.h"
#endif

namespace d3d8 {

const std::vector<DeviceBackend>& DeviceBackends() {
    static const std::vector<DeviceBackend> table = {
#ifdef MOUSEPICKING_DEVICE_OPENGL
        {"opengl", "OpenGL", &seam::Faults::noOpenGl, OpenGlMayRunHere, CreateOpenGl},
#endif
        {"software", "software", nullptr, nullptr, CreateSoftware},
    };
    return table;
}

}  // namespace d3d8
