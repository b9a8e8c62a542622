// The software back end: the device drawn on the CPU into the host's pixel surface.
#pragma once

#include <memory>

#include "d3d8/backend.h"

namespace d3d8 {

// The software row of the device table: it runs wherever the window's pixels can be had, and
// is null with the reason where they cannot.
std::unique_ptr<Backend> CreateSoftware(const std::shared_ptr<host::Window>& window,
                                        host::Size backBuffer, bool depthBuffer, Asked asked,
                                        bool refusedForThisRun, Refusal* refusal);

}  // namespace d3d8
