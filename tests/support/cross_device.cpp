// Comparing two devices' frames of the same shot; see cross_device.h.
#include "tests/support/cross_device.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "tests/support/scene.h"

namespace cross_device {
namespace {

// How far a lit pixel may lie from the other device's pixels of its colour, in back-buffer
// pixels. A stretched frame widens that by the stretch.
const int kPixelTolerance = 1;

// The search distance is kept per axis because a frame may be stretched by different amounts
// across and down.
struct Reach {
    int x, y;
};

// The tolerance is rounded up, so a shrunken frame still gets a reach of one pixel. With a
// 600-pixel back buffer, a 900-pixel frame gives 1.5 and so 2, and a 300-pixel frame gives 0.5 and
// so 1. The back buffer's sizes must not be zero.
Reach InFramePixels(const pixels::Image& frame, BackBuffer backBuffer) {
    auto scaled = [](int size, int backBufferSize) {
        // The conversion to double comes first, since an integer division would drop the fraction
        // before ceil could round it up.
        return static_cast<int>(std::ceil(double(kPixelTolerance) * size / backBufferSize));
    };
    return {scaled(frame.width, backBuffer.width), scaled(frame.height, backBuffer.height)};
}

// The box starts at (0, 0), so only its far edges need a test. Both are exclusive.
bool InOverlay(const pixels::Image& frame, int x, int y, BackBuffer backBuffer) {
    const scene::Box overlay = OverlayBox(frame.width, frame.height, backBuffer);
    return x < overlay.x1 && y < overlay.y1;
}

// Only the frame's side of a comparison is masked, so the colours passed to these helpers must
// have zero alpha bits or they match nothing.
uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

// Neighbours inside the overlay's box count as well, so a pixel just outside the box can still
// find its partner across the edge.
bool LitWithin(const pixels::Image& frame, int x, int y, uint32_t colour, BackBuffer backBuffer) {
    const Reach reach = InFramePixels(frame, backBuffer);
    for (int dy = -reach.y; dy <= reach.y; ++dy) {
        for (int dx = -reach.x; dx <= reach.x; ++dx) {
            int px = x + dx, py = y + dy;
            // Places beyond the frame are skipped. With a reach of 1, a corner pixel is looked for
            // in 4 places instead of 9.
            if (px < 0 || py < 0 || px >= frame.width || py >= frame.height) continue;
            if (Rgb(frame.At(px, py)) == colour) return true;
        }
    }
    return false;
}

// Counts the pixels of the colour in `frame`, outside the overlay, that have none of that
// colour near them in `other`.
int StrayPixels(const pixels::Image& frame, const pixels::Image& other, uint32_t colour,
                BackBuffer backBuffer) {
    int stray = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            if (InOverlay(frame, x, y, backBuffer)) continue;
            // The same x and y index both frames, so they must have one size. SameShot checks that
            // before it gets here.
            if (Rgb(frame.At(x, y)) == colour && !LitWithin(other, x, y, colour, backBuffer))
                ++stray;
        }
    }
    return stray;
}

int OutsideOverlay(const pixels::Image& frame, BackBuffer backBuffer) {
    int count = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) count += !InOverlay(frame, x, y, backBuffer);
    return count;
}

// What is wrong with `frame` against `other` outside the overlay; empty when nothing is.
std::vector<std::string> SceneFaults(const pixels::Image& frame, const std::string& device,
                                     const pixels::Image& other, BackBuffer backBuffer) {
    std::vector<std::string> faults;
    // The counts add up to the whole area only when each pixel has a known colour. This relies on
    // the scene's colours being distinct and the clear colour not being one of them, as a repeated
    // colour would be counted twice.
    int known = CountInScene(frame, scene::kClear, backBuffer);
    for (uint32_t colour : scene::Colours()) {
        known += CountInScene(frame, colour, backBuffer);
        if (int stray = StrayPixels(frame, other, colour, backBuffer))
            faults.push_back(std::to_string(stray) + " pixels of " +
                             pixels::Hex(pixels::Rgb(colour)) + " on " + device + " only");
    }
    // If 10 pixels lie outside the overlay and 9 are accounted for, one has a foreign colour,
    // which the search for strays alone would not notice.
    if (known != OutsideOverlay(frame, backBuffer))
        faults.push_back(device + " has colours neither the clear nor the scene's");
    return faults;
}

}  // namespace

// The scene counts leave out this box and Overlay cuts out the same one, so each pixel of a frame
// is judged by exactly one of the two comparisons.
scene::Box OverlayBox(int width, int height, BackBuffer backBuffer) {
    return {0, 0, scene::OverlayExtent(width, backBuffer.width),
            scene::OverlayTextExtent(height, backBuffer.height)};
}

pixels::Image Overlay(const pixels::Image& frame, BackBuffer backBuffer) {
    const scene::Box overlay = OverlayBox(frame.width, frame.height, backBuffer);
    // Crop does not clip, so the box has to fit inside the frame.
    return pixels::Crop(frame, 0, 0, overlay.x1, overlay.y1);
}

int CountInScene(const pixels::Image& frame, uint32_t colour, BackBuffer backBuffer) {
    int count = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            count += !InOverlay(frame, x, y, backBuffer) && Rgb(frame.At(x, y)) == colour;
    return count;
}

scene::Box FrameRateBox(int width, int height, BackBuffer backBuffer) {
    // In back-buffer pixels: from the first digit's column on the second 16-pixel line.
    const int kDigitsLeft = 141, kLineHeight = 16;
    const scene::Box overlay = OverlayBox(width, height, backBuffer);
    // Multiplying before the integer division keeps the precision and rounds the left and top
    // edges down, away from the digits. At a width of 900 over 600, 141 becomes 211.
    return {kDigitsLeft * width / backBuffer.width, kLineHeight * height / backBuffer.height,
            overlay.x1, overlay.y1};
}

// The box is clamped to the image, so one that reaches past an edge, or is empty, does no harm.
// The image is a copy, and the caller's own stays as it was.
pixels::Image Blanked(pixels::Image image, const scene::Box& box) {
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, image.height); ++y)
        for (int x = std::max(box.x0, 0); x < std::min(box.x1, image.width); ++x)
            image.pixels[size_t(y) * image.width + x] = 0xFF000000u;
    return image;
}

pixels::Image WithoutFrameRate(pixels::Image frame, BackBuffer backBuffer) {
    // The box is worked out from the frame's size before the frame is moved into Blanked.
    const scene::Box digits = FrameRateBox(frame.width, frame.height, backBuffer);
    for (uint32_t& pixel : frame.pixels) pixel |= 0xFF000000u;
    return Blanked(std::move(frame), digits);
}

::testing::AssertionResult SameShot(const pixels::Image& frame, const std::string& device,
                                    const pixels::Image& reference,
                                    const std::string& referenceDevice, BackBuffer backBuffer) {
    if (frame.width != reference.width || frame.height != reference.height)
        return ::testing::AssertionFailure()
               << device << " is " << frame.width << " x " << frame.height << ", "
               << referenceDevice << " " << reference.width << " x " << reference.height;
    // The check runs both ways, because a line drawn on the reference only leaves no stray pixel
    // on the frame.
    std::vector<std::string> faults = SceneFaults(frame, device, reference, backBuffer);
    for (std::string& fault : SceneFaults(reference, referenceDevice, frame, backBuffer))
        faults.push_back(std::move(fault));
    // The reference goes in as the produced image and the frame as the expected one, so the files
    // SameImage writes carry those names.
    const ::testing::AssertionResult overlays =
        pixels::SameImage(Overlay(reference, backBuffer), Overlay(frame, backBuffer), kTextBlending,
                          "the overlay's text, " + referenceDevice + " against " + device);
    // Scene and overlay are both judged before this point, so one failure reports the faults of
    // both.
    if (faults.empty() && overlays) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    for (const std::string& fault : faults) failure << fault << "; ";
    if (!overlays) failure << overlays.message() << "; ";
    // Frames are saved only on failure, under their device's name, so the two names must differ or
    // the second file replaces the first.
    return failure << device << " " << pixels::Save(frame, device) << ", " << referenceDevice
                   << " " << pixels::Save(reference, referenceDevice);
}

}  // namespace cross_device
