// The pixels of the program's window icon, rendered from its icon by scripts/render-icons.sh
// into window_icon_pixels.cpp: kWindowIconSize rows of kWindowIconSize 0xAARRGGBB words from
// the top left, alpha not premultiplied.
#pragma once

#include <cstdint>

namespace host {

extern const int kWindowIconSize;
extern const std::uint32_t kWindowIconPixels[];

}  // namespace host
