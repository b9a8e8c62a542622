// Pixels and frames in test failures: colours print as hex, and a failed image comparison
// says where the images differ and leaves them as PNG files for a look.
//
//   EXPECT_EQ(pixels::Rgb(image.At(x, y)), pixels::Rgb(kClear));   // prints 0x333321
//   EXPECT_TRUE(pixels::SameImage(produced, expected, pixels::kExactRgb));
//   EXPECT_TRUE(pixels::SameImage(a, b, pixels::Tolerance{"text blending", 2, false}, "frame 2"));
//   EXPECT_TRUE(pixels::SameImage(pixels::Crop(frame, 0, 0, 200, 200),
//                                 pixels::Filled(200, 200, kClear), pixels::kExactRgb));
//
// On failure SameImage writes produced.png, expected.png and difference.png (differing pixels
// in red) into <build>/test-output/<Suite>.<Test>/, in a subfolder named after `what` when
// one is given, and names them in its message.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "d3d8/backend.h"

namespace pixels {

using Image = d3d8::Image;

// A whole 0xAARRGGBB pixel; prints as 0xAARRGGBB.
struct Argb {
    explicit Argb(uint32_t argb) : value(argb) {}
    uint32_t value;
};

// A pixel with its alpha dropped, for frames whose alpha means nothing; prints as 0xRRGGBB.
struct Rgb {
    explicit Rgb(uint32_t argb) : value(argb & 0xFFFFFF) {}
    uint32_t value;
};

inline bool operator==(Argb a, Argb b) { return a.value == b.value; }
inline bool operator!=(Argb a, Argb b) { return a.value != b.value; }
inline bool operator<(Argb a, Argb b) { return a.value < b.value; }
inline bool operator==(Rgb a, Rgb b) { return a.value == b.value; }
inline bool operator!=(Rgb a, Rgb b) { return a.value != b.value; }
inline bool operator<(Rgb a, Rgb b) { return a.value < b.value; }

std::string Hex(Argb colour);  // "0xAARRGGBB"
std::string Hex(Rgb colour);   // "0xRRGGBB"
std::ostream& operator<<(std::ostream& out, Argb colour);
std::ostream& operator<<(std::ostream& out, Rgb colour);

// How far each 8-bit channel may differ between two images, under a name the failure gives.
struct Tolerance {
    const char* name;
    int perChannel;
    bool alpha;  // false: the alpha channel is not compared
};
const Tolerance kExact{"exact", 0, true};
const Tolerance kExactRgb{"exact, alpha ignored", 0, false};

// Success when both images have one size and every pixel lies within the tolerance. Failure
// says how many pixels differ, the first one in row order with both values, and where the
// produced, expected and difference images were written. `what` tells apart several
// comparisons in one test.
::testing::AssertionResult SameImage(const Image& produced, const Image& expected,
                                     const Tolerance& tolerance = kExact,
                                     const std::string& what = "");

// The width x height rectangle from (x, y), for comparing part of a frame.
Image Crop(const Image& image, int x, int y, int width, int height);
// An image of one colour, to compare a frame that should hold nothing else.
Image Filled(int width, int height, uint32_t argb);

// Writes the image as <name>.png into the running test's folder and returns the file's path,
// for failure messages of checks that are not image comparisons:
//   EXPECT_EQ(stray, 0) << "frame: " << pixels::Save(frame, "frame");
std::string Save(const Image& image, const std::string& name);

}  // namespace pixels
