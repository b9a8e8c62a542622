// The program's frame on the headless host, for tests that compare another way of drawing it
// (a device, a page) with it.
#pragma once

#include "testing.h"

namespace program_frame {

// The third frame the program presents on the headless host on `device`. After the first
// frame, the client area is resized to width x height and the cursor put at the client point
// (x, y). Fails the test when another device draws it or the program does not end with 0.
headless::Image Drawn(const char* device, int width, int height, int x, int y);
// The same, in a window that opens with an openedWidth x openedHeight client area instead of
// the 600 x 600 asked for, as a page opens it when it fits the window into its viewport. The
// back buffer takes that size.
headless::Image DrawnOpenedAt(const char* device, int openedWidth, int openedHeight, int width,
                              int height, int x, int y);

}  // namespace program_frame
