#include "tests/support/cross_device.h"

#include <cmath>
#include <vector>

#include "tests/support/scene.h"

namespace cross_device {
namespace {

// How far a lit pixel may lie from the other device's pixels of its colour, in back-buffer
// pixels. A stretched frame widens that by the stretch.
const int kPixelTolerance = 1;

struct Reach {
    int x, y;
};

Reach InFramePixels(const pixels::Image& frame) {
    auto scaled = [](int size) {
        return static_cast<int>(std::ceil(double(kPixelTolerance) * size / scene::kClientSize));
    };
    return {scaled(frame.width), scaled(frame.height)};
}

bool InOverlay(const pixels::Image& frame, int x, int y) {
    return x < scene::OverlayExtent(frame.width) && y < scene::OverlayExtent(frame.height);
}

uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

bool LitWithin(const pixels::Image& frame, int x, int y, uint32_t colour) {
    const Reach reach = InFramePixels(frame);
    for (int dy = -reach.y; dy <= reach.y; ++dy) {
        for (int dx = -reach.x; dx <= reach.x; ++dx) {
            int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= frame.width || py >= frame.height) continue;
            if (Rgb(frame.At(px, py)) == colour) return true;
        }
    }
    return false;
}

// Pixels of the colour in `frame`, outside the overlay, with none of it near them in `other`.
int StrayPixels(const pixels::Image& frame, const pixels::Image& other, uint32_t colour) {
    int stray = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            if (InOverlay(frame, x, y)) continue;
            if (Rgb(frame.At(x, y)) == colour && !LitWithin(other, x, y, colour)) ++stray;
        }
    }
    return stray;
}

int OutsideOverlay(const pixels::Image& frame) {
    int count = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) count += !InOverlay(frame, x, y);
    return count;
}

// What is wrong with `frame` against `other` outside the overlay; empty when nothing is.
std::vector<std::string> SceneFaults(const pixels::Image& frame, const std::string& device,
                                     const pixels::Image& other) {
    std::vector<std::string> faults;
    int known = CountInScene(frame, scene::kClear);
    for (uint32_t colour : scene::Colours()) {
        known += CountInScene(frame, colour);
        if (int stray = StrayPixels(frame, other, colour))
            faults.push_back(std::to_string(stray) + " pixels of " +
                             pixels::Hex(pixels::Rgb(colour)) + " on " + device + " only");
    }
    if (known != OutsideOverlay(frame))
        faults.push_back(device + " has colours neither the clear nor the scene's");
    return faults;
}

}  // namespace

pixels::Image Overlay(const pixels::Image& frame) {
    return pixels::Crop(frame, 0, 0, scene::OverlayExtent(frame.width),
                        scene::OverlayExtent(frame.height));
}

int CountInScene(const pixels::Image& frame, uint32_t colour) {
    int count = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            count += !InOverlay(frame, x, y) && Rgb(frame.At(x, y)) == colour;
    return count;
}

pixels::Image WithoutFrameRate(pixels::Image frame) {
    // The digits after " Frames Per Second: " in the overlay's second 16-pixel line, to the
    // right edge of its square, in back-buffer pixels, stretched and rounded out.
    const int size = scene::kClientSize;
    const int x0 = 141 * frame.width / size, y0 = 16 * frame.height / size;
    const int x1 = (scene::kOverlaySize * frame.width + size - 1) / size;
    const int y1 = (32 * frame.height + size - 1) / size;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) frame.pixels[size_t(y) * frame.width + x] = 0xFF000000u;
    return frame;
}

::testing::AssertionResult SameShot(const pixels::Image& frame, const std::string& device,
                                    const pixels::Image& reference,
                                    const std::string& referenceDevice) {
    if (frame.width != reference.width || frame.height != reference.height)
        return ::testing::AssertionFailure()
               << device << " is " << frame.width << " x " << frame.height << ", "
               << referenceDevice << " " << reference.width << " x " << reference.height;
    std::vector<std::string> faults = SceneFaults(frame, device, reference);
    for (std::string& fault : SceneFaults(reference, referenceDevice, frame))
        faults.push_back(std::move(fault));
    const ::testing::AssertionResult overlays =
        pixels::SameImage(Overlay(reference), Overlay(frame), kTextBlending,
                          "the overlay's text, " + referenceDevice + " against " + device);
    if (faults.empty() && overlays) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    for (const std::string& fault : faults) failure << fault << "; ";
    if (!overlays) failure << overlays.message() << "; ";
    return failure << device << " " << pixels::Save(frame, device) << ", " << referenceDevice
                   << " " << pixels::Save(reference, referenceDevice);
}

}  // namespace cross_device
