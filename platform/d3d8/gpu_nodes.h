// Whether the machine has a GPU, judged from its device nodes without loading any driver.
// The device choice judges it the same way; tests use it to know what the program will pick.
#pragma once

namespace d3d8 {

// A DRM render node, or NVIDIA's own device where its DRM module is not loaded. Without
// either, Mesa would draw OpenGL on the CPU.
bool AnyGpuDeviceNode();

}  // namespace d3d8
