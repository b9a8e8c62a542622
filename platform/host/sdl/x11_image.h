// A window's CPU pixels shown through Xlib: at every present, the changed rectangles are
// converted to the window's true-colour visual. For visuals SDL's window surface does not
// know, such as 10 bits per channel (depth 30) or 3-3-2 (depth 8).
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "host/host.h"

namespace host {

// Null, with the reason, when the window's visual is not true colour (TrueColor, or DirectColor
// with SDL's linear ramp) or its pixels are not 8, 16 or 32 bits. The surface keeps the window
// alive and puts its frames into xWindow on display. Once the window has lost what it showed,
// the whole frame is put again.
std::unique_ptr<PixelSurface> CreateX11ImageSurface(std::shared_ptr<Window> window,
                                                    Display* display, ::Window xWindow,
                                                    std::string* error);

}  // namespace host
