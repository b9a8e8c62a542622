// The program's frame on the headless host, for tests that hold another way of drawing it (a
// device, a page) to it.
#pragma once

#include "testing.h"

namespace program_frame {

// The third frame the program presents on the headless host on `device`, its client area
// resized to width x height after the first and the cursor put at the client point (x, y).
// Fails the test when another device draws it or the program does not end with 0.
headless::Image Drawn(const char* device, int width, int height, int x, int y);
// The same, in a window that opens with a client area of openedWidth x openedHeight instead of
// the 600 x 600 asked for, as a page fitting the window into its viewport opens it: the back
// buffer takes that size.
headless::Image DrawnOpenedAt(const char* device, int openedWidth, int openedHeight, int width,
                              int height, int x, int y);

}  // namespace program_frame
