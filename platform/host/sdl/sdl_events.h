// Turns SDL's events into the host's, and decides when the window system is asked for more:
// at the start of a round of polls (which ends when no event is left) if the connection holds
// input, and otherwise at most every few milliseconds. A Wayland connection found lost there
// ends the process.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <wayland-client.h>

#include <cstdint>
#include <functional>

#include "host/host.h"
#include "host/sdl/display_input.h"
#include "host/sdl/sdl_cursor.h"

namespace host {

class SdlEvents {
public:
    // afterPump runs each time the window system was asked, once SDL's state holds what it
    // brought. The cursor is told when the pointer or a window moves.
    SdlEvents(SdlCursor& cursor, std::function<void()> afterPump)
        : cursor_(cursor), afterPump_(std::move(afterPump)) {}

    // Watches the connection of the window's display for input, and on Wayland for its loss.
    void Watch(const SDL_SysWMinfo& window);
    // The next event of the host's windows; false once the round has none left.
    bool Poll(Event* event);

private:
    void Pump();
    bool Translate(const SDL_Event& e, Event* out);
    bool TranslateWindowEvent(const SDL_WindowEvent& e, Event* out);

    SdlCursor& cursor_;
    std::function<void()> afterPump_;
    DisplayInput displayInput_;
    wl_display* wayland_ = nullptr;
    bool polling_ = false;  // inside a round of polls, which has already pumped
    uint64_t lastPump_ = 0;
};

}  // namespace host
