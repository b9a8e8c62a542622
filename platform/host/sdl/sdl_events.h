// SDL's events as the host's, and when the window system is asked for more: at the start of a
// round of polls (which ends when none is left) when its connection holds any, and otherwise
// at most every few milliseconds. A Wayland connection found lost there ends the process.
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
    // afterPump runs each time the window system was asked, with what it just brought in
    // SDL's state; the cursor hears of the moves of the pointer and of the windows.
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
    bool polling_ = false;  // within a round of polls, which has pumped
    uint64_t lastPump_ = 0;
};

}  // namespace host
