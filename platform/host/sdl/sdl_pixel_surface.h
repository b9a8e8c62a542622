// An SDL window's surface of CPU pixels: SDL's window surface where SDL knows the window's
// pixels, and otherwise, on X11, the pixels put through Xlib (x11_image.h).
#pragma once

#include <memory>
#include <string>

#include "host/host.h"

namespace host {

// Null, with the reason, when neither SDL nor Xlib can show CPU pixels in the window.
std::unique_ptr<PixelSurface> CreateSdlPixelSurface(std::shared_ptr<Window> window,
                                                    std::string* error);

}  // namespace host
