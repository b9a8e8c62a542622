// Where the program's camera puts the scene on a client area, worked out in double precision
// from the camera's place and lens rather than read from the device.
#include "tests/support/scene.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace scene {
namespace {

// The camera stands this far in front of the origin, on the negative z axis, looking along +z.
const double kEyeDistance = 10.0;
// With a 90-degree field of view and an aspect of 1, a view-space slope (lateral over depth)
// of 1 reaches the right (or top) edge of the client area, whatever its size.
double ClientX(double slope, int w) { return (1.0 + slope) * w / 2.0; }
double ClientY(double slope, int h) { return (1.0 - slope) * h / 2.0; }

struct ViewPoint {
    double x, y, z;
};

ViewPoint InView(const Sphere& sphere) { return {sphere.x, sphere.y, sphere.z + kEyeDistance}; }

// The slopes, lower first, of the two planes through the eye that touch a sphere lying
// `lateral` to the side along one axis and `depth` ahead. They are the outline's edges along
// that axis.
std::pair<double, double> TangentSlopes(double lateral, double depth, double radius) {
    const double spread = radius * std::sqrt(lateral * lateral + depth * depth - radius * radius);
    const double across = depth * depth - radius * radius;
    return {(lateral * depth - spread) / across, (lateral * depth + spread) / across};
}

}  // namespace

uint32_t ColourOf(const Sphere& sphere, const Sphere* hovered) {
    return &sphere == hovered ? kHovered : sphere.colour;
}

std::vector<uint32_t> Colours() {
    std::vector<uint32_t> colours = {kMarker};
    for (const Sphere& sphere : kSpheres) colours.push_back(sphere.colour);
    colours.push_back(kHovered);
    return colours;
}

// An extent of the back buffer on a client area showing it, rounded out.
int Stretched(int extent, int size, int backBuffer) {
    return std::min(size, (extent * size + backBuffer - 1) / backBuffer);
}

int OverlayExtent(int size, int backBuffer) { return Stretched(kOverlaySize, size, backBuffer); }

int OverlayTextExtent(int size, int backBuffer) {
    return Stretched(kOverlayTextHeight, size, backBuffer);
}

Pixel Centre(const Sphere& sphere, int w, int h) {
    const ViewPoint centre = InView(sphere);
    return {static_cast<int>(std::floor(ClientX(centre.x / centre.z, w))),
            static_cast<int>(std::floor(ClientY(centre.y / centre.z, h)))};
}

Extent Outline(const Sphere& sphere, int w, int h) {
    const ViewPoint centre = InView(sphere);
    const auto [left, right] = TangentSlopes(centre.x, centre.z, sphere.radius);
    const auto [below, above] = TangentSlopes(centre.y, centre.z, sphere.radius);
    return {ClientX(left, w), ClientY(above, h), ClientX(right, w), ClientY(below, h)};
}

Box ScreenBox(const Sphere& sphere, int w, int h) {
    const Extent outline = Outline(sphere, w, h);
    const double spareX = w / 60.0, spareY = h / 60.0;
    return {static_cast<int>(std::floor(outline.left - spareX)),
            static_cast<int>(std::floor(outline.top - spareY)),
            static_cast<int>(std::ceil(outline.right + spareX)),
            static_cast<int>(std::ceil(outline.bottom + spareY))};
}

}  // namespace scene
