// The OpenGL back end: the device drawn by OpenGL 3.3 core, or WebGL 2 in a browser, through
// the host's GL surface.
#pragma once

#include <memory>
#include <string>

#include "d3d8/backend.h"

namespace d3d8 {

// Whether an OpenGL renderer's name is one of those that draw on the CPU.
bool IsSoftwareRasterizer(const char* renderer);

// Null when the window can get no OpenGL 3.3 core context. Also null when the machine's choice
// asks and the renderer is a software rasterizer; that refusal is expected.
std::unique_ptr<Backend> CreateGlBackend(const std::shared_ptr<host::Window>& window,
                                         host::Size backBuffer, bool depthBuffer, Asked asked,
                                         Refusal* refusal);

// The OpenGL row of the device table. The machine's choice takes OpenGL only where a GPU
// draws it: Mesa drawing on the CPU costs more per frame than the software device.
bool OpenGlMayRunHere(bool refusedForThisRun, Refusal* refusal);
std::unique_ptr<Backend> CreateOpenGl(const std::shared_ptr<host::Window>& window,
                                      host::Size backBuffer, bool depthBuffer, Asked asked,
                                      bool refusedForThisRun, Refusal* refusal);

}  // namespace d3d8
