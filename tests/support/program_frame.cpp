// The program's frame drawn headless; see program_frame.h.
#include "tests/support/program_frame.h"

#include <gtest/gtest.h>

#include "tests/support/devices.h"
#include "tests/support/scene.h"

namespace program_frame {

headless::Image Drawn(const char* device, int width, int height, int x, int y) {
    return DrawnOpenedAt(device, scene::kClientSize, scene::kClientSize, width, height, x, y);
}

headless::Image DrawnOpenedAt(const char* device, int openedWidth, int openedHeight, int width,
                              int height, int x, int y) {
    devices::Forced forced(device);
    headless::Install();
    // As if a window manager's frame took the rest, on the right and at the bottom.
    headless::FrameNewWindows(
        {0, scene::kClientSize - openedWidth, 0, scene::kClientSize - openedHeight});
    headless::Image image;
    headless::Script script;
    script.afterPresent = [&](int presented) {
        if (presented == 1) {
            headless::ResizeClient(width, height);
            // Headless windows open with their client area at (100, 100) on the screen.
            headless::MoveCursor(100 + x, 100 + y);
        }
        if (presented == 3) {
            EXPECT_TRUE(headless::ReadFrame(&image)) << "no frame read back on " << device;
            headless::RequestClose();
        }
    };
    const headless::Run run = headless::RunWinMain(script);
    EXPECT_EQ(run.device, device) << "the frame is drawn on another device";
    EXPECT_EQ(run.exitCode, 0);
    return image;
}

}  // namespace program_frame
