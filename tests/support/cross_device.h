// Two devices' frames of one shot held to each other as far as devices may differ: line
// rasterisers may round a pixel centre on a line either way, and the same text coverage may be
// blended with either rounding.
//
//   EXPECT_TRUE(cross_device::SameShot(frame, "opengl", reference, "software"));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/pixels.h"

namespace cross_device {

// The overlay's text: the same coverage blended on two devices or runs, rounded either way.
const pixels::Tolerance kTextBlending{"the same text blended on each device", 2, false};

// The overlay's square in the top-left corner of a frame, stretched with it.
pixels::Image Overlay(const pixels::Image& frame);
// Pixels of the colour outside the overlay.
int CountInScene(const pixels::Image& frame, uint32_t colour);
// The frame with the overlay's frame rate painted black: the frames of the last second, which
// two runs seldom agree on.
pixels::Image WithoutFrameRate(pixels::Image frame);

// Success when, outside the overlay, each frame holds only the clear colour and the scene's,
// and every pixel of a scene colour has that colour within a back-buffer pixel on the other
// frame; and the overlays agree within the blending's rounding. Failure says which colour lies
// where on one device only, and where both frames were written.
::testing::AssertionResult SameShot(const pixels::Image& frame, const std::string& device,
                                    const pixels::Image& reference,
                                    const std::string& referenceDevice);

}  // namespace cross_device
