// The program's scene as the tests expect to see it: its colours, its pickable spheres, the
// overlay's corner, and where the camera puts each sphere on a client area of any size. The
// tests judge frames by this description. It is written apart from the program's own tables,
// so that a sphere the program misplaces still shows up.
//
//   for (const scene::Sphere& sphere : scene::kSpheres)
//       Look(image, scene::ScreenBox(sphere, w, h), scene::ColourOf(sphere, &scene::kSphereA));
#pragma once

#include <cstdint>
#include <vector>

namespace scene {

// Colours as 0xRRGGBB; Opaque() makes the 0xAARRGGBB a device call takes.
constexpr uint32_t kClear = 0x333321;
constexpr uint32_t kMarker = 0x00FF00;   // the small sphere at the near end of the pick segment
constexpr uint32_t kHovered = 0xFFFF00;  // a sphere the pick segment passes within
constexpr uint32_t kText = 0xBBBBFF;     // the overlay's text where a glyph covers a pixel fully

constexpr uint32_t Opaque(uint32_t rgb) { return 0xFF000000 | rgb; }

struct Sphere {
    const char* name;
    double x, y, z;  // the centre, in the world
    double radius;
    uint32_t colour;  // while the pick segment misses it
};

inline constexpr Sphere kSpheres[] = {
    {"A", 0.0, 0.0, 0.0, 0.5, 0xFF0000},
    {"B", 3.0, 5.0, 1.0, 1.5, 0xFF7777},
};
inline constexpr const Sphere& kSphereA = kSpheres[0];
inline constexpr const Sphere& kSphereB = kSpheres[1];

// The sphere's colour while `hovered` is the one under the cursor (null: none is).
uint32_t ColourOf(const Sphere& sphere, const Sphere* hovered);
// Every colour the scene draws over the background: the marker's, each sphere's, the hover's.
std::vector<uint32_t> Colours();

// The client area the window opens with: the back buffer keeps this size, and a client area
// of another size shows it stretched. A page fitting the window into its viewport opens it
// smaller, and the back buffer then keeps that size.
constexpr int kClientSize = 600;
// The overlay's square in the top-left corner of the back buffer, in its pixels.
constexpr int kOverlaySize = 200;
// How far the overlay reaches from the left (or top) edge of a client area `size` pixels wide
// (or high) that shows a back buffer `backBuffer` pixels wide (or high), rounded out.
int OverlayExtent(int size, int backBuffer = kClientSize);
// The overlay's text: two 16-pixel lines at the top of the square, in back-buffer pixels. A
// window opened smaller than asked has spheres in the square below them.
constexpr int kOverlayTextHeight = 32;
// How far the text reaches from the top edge of a client area `size` pixels high that shows a
// back buffer `backBuffer` pixels high, rounded out.
int OverlayTextExtent(int size, int backBuffer = kClientSize);

// Client pixels, y down; the pixel (x, y) covers [x, x + 1) x [y, y + 1).
struct Pixel {
    int x, y;
};
struct Extent {
    double left, top, right, bottom;
};
struct Box {
    int x0, y0, x1, y1;  // right and bottom exclusive
};

// The camera sees the world from (0, 0, -10) towards the origin through a 90-degree lens whose
// picture fills the client area whatever its shape. On a client area of w x h:
// The pixel that holds the sphere's centre.
Pixel Centre(const Sphere& sphere, int w, int h);
// The bounding rectangle of the sphere's outline. The cursor picks a sphere while it is over
// the outline; only sphere A, whose centre lies at the pick segment's near end, stops being
// picked a few hundredths of a pixel short of it.
Extent Outline(const Sphere& sphere, int w, int h);
// Where to look for the sphere's pixels: its outline with a sixtieth of the client area's size
// to spare on each side for the rasterisers' rounding. It holds no other sphere's pixels and
// none of the overlay's.
Box ScreenBox(const Sphere& sphere, int w, int h);

}  // namespace scene
