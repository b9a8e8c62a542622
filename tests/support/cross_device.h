// Compares two devices' frames of the same shot, allowing for the ways devices may differ: line
// rasterisers may round a pixel centre on a line either way, and the same text coverage may be
// blended with either rounding.
//
//   EXPECT_TRUE(cross_device::SameShot(frame, "opengl", reference, "software"));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/pixels.h"
#include "tests/support/scene.h"

namespace cross_device {

// The size of the back buffer a frame shows, stretched over the frame where the two differ.
struct BackBuffer {
    int width = scene::kClientSize;
    int height = scene::kClientSize;
};

// The overlay's text: the same coverage blended on two devices or runs, rounded either way.
const pixels::Tolerance kTextBlending{"the same text blended on each device", 2, false};

// The box of the overlay's text in the top-left corner of a width x height client area,
// stretched with it and rounded out: the two lines across the overlay's square.
scene::Box OverlayBox(int width, int height, BackBuffer backBuffer = {});
// The overlay's text in a frame.
pixels::Image Overlay(const pixels::Image& frame, BackBuffer backBuffer = {});
// Pixels of the colour outside the overlay's text.
int CountInScene(const pixels::Image& frame, uint32_t colour, BackBuffer backBuffer = {});
// The box of the digits after " Frames Per Second: " in the overlay's second line, up to the
// right edge of its square, on a width x height client area, stretched and rounded out. Two
// runs seldom agree on the last second's count of frames.
scene::Box FrameRateBox(int width, int height, BackBuffer backBuffer = {});

// The image with the box painted black.
pixels::Image Blanked(pixels::Image image, const scene::Box& box);
// A frame as two runs can agree on it: opaque, and its frame rate painted black.
pixels::Image WithoutFrameRate(pixels::Image frame, BackBuffer backBuffer = {});

// Success when, outside the overlay, each frame holds only the clear colour and the scene's
// colours, and every pixel of a scene colour has that colour within a back-buffer pixel on the
// other frame; and when the overlays agree within the blending's rounding. Failure says which
// colour appears on one device only, and where both frames were written.
::testing::AssertionResult SameShot(const pixels::Image& frame, const std::string& device,
                                    const pixels::Image& reference,
                                    const std::string& referenceDevice,
                                    BackBuffer backBuffer = {});

}  // namespace cross_device
