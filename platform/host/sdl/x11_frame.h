// The frame an X11 window manager will put round a window, asked before the window is mapped,
// so that the client area has its final size before anything is sized from it.
#pragma once

#include <X11/Xlib.h>

#include "host/host.h"

namespace host {

// Asks the running EWMH window manager for the extents of an unmapped window and waits for its
// answer at most timeoutMs. No manager, one that does not offer the request, or no answer in
// time: no frame (all zero).
FrameExtents RequestFrameExtents(Display* display, ::Window window, int timeoutMs);

}  // namespace host
