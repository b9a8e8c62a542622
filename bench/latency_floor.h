// What the latency benchmark's floor (latency_floor) shows, so that the benchmark can
// recognise it: a square at the centre of the frame. It is lit while the cursor is over sphere
// A's outline, as the program lights the sphere, and grey otherwise. Its red and green get up
// to 15 levels darker as the cursor's client x and y run through each 16 pixels. So a frame
// differs from the one before whenever the cursor has moved, as the program's frames do (its
// marker follows the cursor).
#pragma once

#include <cstdint>

#include "tests/support/scene.h"

namespace latency_floor {

constexpr uint32_t kLit = scene::kHovered;
constexpr uint32_t kUnlit = 0x808080;
constexpr int kShadeMask = 15;

// Shades by the cursor's position wherever it is, even off the window.
constexpr uint32_t Shaded(uint32_t colour, int x, int y) {
    return colour - static_cast<uint32_t>((x & kShadeMask) << 16 | (y & kShadeMask) << 8);
}

}  // namespace latency_floor
