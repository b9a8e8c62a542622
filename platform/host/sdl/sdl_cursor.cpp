// The pointer's position on the screen; see sdl_cursor.h.
#include "host/sdl/sdl_cursor.h"

#include <SDL.h>

namespace host {

SdlCursor::SdlCursor(Display* display, bool knownEverywhere)
    : display_(display),
      knownEverywhere_(knownEverywhere),
      severalScreens_(display && knownEverywhere && ScreenCount(display) > 1) {}

Point SdlCursor::Position() {
    SDL_Window* focus = SDL_GetMouseFocus();
    if (severalScreens_) return Queried();
    if (!focus) return knownEverywhere_ ? Queried() : kCursorOffEveryScreen;
    if (!recordStale_) {
        Point origin, inside;
        SDL_GetWindowPosition(focus, &origin.x, &origin.y);
        SDL_GetMouseState(&inside.x, &inside.y);
        return {origin.x + inside.x, origin.y + inside.y};
    }
    // The pointer has not moved since the server was asked, so that answer still holds.
    if (!queried_) queried_ = Queried();
    return *queried_;
}

void SdlCursor::NoteWindowMoved() {
    recordStale_ = display_ != nullptr;
    queried_.reset();
}

void SdlCursor::NoteMotion() {
    recordStale_ = false;
    queried_.reset();
}

// XQueryPointer returns false when the pointer is on a screen other than the one asked about.
Point SdlCursor::Queried() const {
    Point position;
    ::Window root, child;
    int windowX, windowY;
    unsigned int mask;
    if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &position.x,
                       &position.y, &windowX, &windowY, &mask))
        return kCursorOffEveryScreen;
    return position;
}

}  // namespace host
