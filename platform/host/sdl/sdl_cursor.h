// Where the pointer is on the screen, read every frame as the original platform reads it.
// Over one of our windows SDL keeps a record of it from the window's motion events, which
// costs no round trip to the X server. The record is relative to the window: once the window
// moves under a pointer that does not, it is out of date until the pointer moves, and the X
// server is asked instead, once. Elsewhere the X server is asked every time, and where the
// window system does not tell (Wayland, XWayland, another X screen) the pointer is off every
// screen of ours.
#pragma once

#include <X11/Xlib.h>

#include <optional>

#include "host/host.h"

namespace host {

class SdlCursor {
public:
    // display is a connection to the X server of our windows, or null without one (Wayland);
    // knownEverywhere says that it tells where the pointer is outside our windows too.
    SdlCursor(Display* display, bool knownEverywhere);

    Point Position();
    // SDL's events as they are taken from its queue.
    void NoteWindowMoved();
    void NoteMotion();

private:
    Point Queried() const;

    Display* display_;
    bool knownEverywhere_;
    // SDL hears nothing when the pointer goes to another screen of the server.
    bool severalScreens_;
    bool recordStale_ = false;
    std::optional<Point> queried_;  // since the record went out of date
};

}  // namespace host
