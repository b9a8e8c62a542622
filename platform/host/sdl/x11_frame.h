// The frame an X11 window manager puts round a window, found out before anything is sized from
// the client area. Where the manager answers, it is asked before the window is mapped;
// otherwise the host waits for the frame just after the window is mapped.
#pragma once

#include <X11/Xlib.h>

#include <chrono>

#include "host/host.h"

namespace host {

// The longest wait for a manager's frame: long enough for a manager on the same machine to
// answer, short enough not to be noticed when one never does.
constexpr int kFrameWaitMs = 200;

// What the window manager said of a window's frame before mapping it.
struct FramePrediction {
    bool told = false;  // it told the frame's extents
    FrameExtents extents;
    // It did not, but it maps windows itself and tells their frames once it has mapped them.
    bool toldOnMapping = false;
};

// Asks the running EWMH window manager for the extents of an unmapped window, and waits at most
// timeoutMs for the answer. Nothing is told when there is no manager, when it does not offer
// the request or is known not to answer it, or when no answer comes in time.
FramePrediction PredictFrame(Display* display, ::Window window, int timeoutMs);

// Whether a window manager has put the window into a frame of its own, as reparenting
// managers do before they map it.
bool IsReparented(Display* display, ::Window window);

// Waits until the connection holds an event; false once the deadline has passed.
bool WaitForEvent(Display* display, std::chrono::steady_clock::time_point deadline);

}  // namespace host
