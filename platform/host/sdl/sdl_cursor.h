// Where the pointer is on the screen, read every frame as the original platform reads it.
// Over one of our windows SDL keeps a record of it from the window's motion events, which
// costs no round trip to the X server. The record is relative to the window. So when the
// window moves under a pointer that stays put, the record is out of date until the pointer
// moves, and the X server is asked instead, once. Elsewhere the X server is asked every time.
// Where the window system does not tell (Wayland, XWayland, another X screen), the pointer is
// off every screen of ours.
#pragma once

#include <X11/Xlib.h>

#include <optional>

#include "host/host.h"

namespace host {

class SdlCursor {
public:
    // display: a connection to our windows' X server, or null (Wayland). knownEverywhere: the
    // server also tells where the pointer is outside our windows.
    SdlCursor(Display* display, bool knownEverywhere);

    Point Position();
    // Called for SDL's events as they are taken from its queue.
    void NoteWindowMoved();
    void NoteMotion();

private:
    Point Queried() const;

    Display* display_;
    bool knownEverywhere_;
    // SDL hears nothing when the pointer goes to another screen of the server.
    bool severalScreens_;
    bool recordStale_ = false;
    std::optional<Point> queried_;  // the server's answer since the record went out of date
};

}  // namespace host
