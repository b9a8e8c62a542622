// Whether the machine shows a GPU, learnt from its device nodes without loading any driver,
// as the device choice learns it: for the tests that expect the program's own choice.
#pragma once

namespace d3d8 {

// A DRM render node, or NVIDIA's own device where its DRM module is not loaded. Without
// either, Mesa would draw OpenGL on the CPU.
bool AnyGpuDeviceNode();

}  // namespace d3d8
