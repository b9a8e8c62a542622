// What the program shows in the client area it opens with, as the end-to-end tests look for
// it on screen: the scene description's colours and places in screen terms.
#pragma once

#include "tests/support/scene.h"
#include "x_session.h"

namespace e2e {

struct Point {
    int x;
    int y;
};

inline constexpr char kTitle[] = "Mouse Picking";
// Where the client area shows on a server with no window manager.
inline const Rect kClientArea{100, 100, scene::kClientSize, scene::kClientSize};
inline const Rgb kBackground = ShownColour(scene::kClear);
inline const Rgb kHovered = ShownColour(scene::kHovered);
inline const Rgb kMarker = ShownColour(scene::kMarker);

// How long the program may take to show its window, to draw a frame that shows a change, and
// to end once asked.
inline const milliseconds kStartTimeout(10000);
inline const milliseconds kFrameTimeout(5000);
inline const milliseconds kExitTimeout(5000);

// Client points near the edges, clear of the scene drawn in the middle.
inline constexpr Point kBackgroundSamples[] = {{580, 20}, {20, 580}, {580, 580}, {400, 560}};

// The pixel under the sphere's centre.
inline Point CentreOf(const scene::Sphere& sphere) {
    const scene::Pixel centre = scene::Centre(sphere, scene::kClientSize, scene::kClientSize);
    return {centre.x, centre.y};
}

// Where the sphere is drawn, in client coordinates.
inline Rect BoxOf(const scene::Sphere& sphere) {
    const scene::Box box = scene::ScreenBox(sphere, scene::kClientSize, scene::kClientSize);
    return {box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0};
}

}  // namespace e2e
