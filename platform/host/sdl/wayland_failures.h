// How the process ends when the Wayland compositor goes away: in the line and exit status the
// X server's loss ends it in (x11_failures.h), instead of SDL's quit event, which would end it
// as normally as Escape does, or a hang.
//   [X] The connection found lost after each pump of events, by its socket
//   [X] The connection lost while SDL waits for the compositor to make or show a window, in
//       loops that never end once the connection is gone (SDL 2.26, libdecor)
#pragma once

#include <wayland-client.h>

#include <functional>

namespace host {

void EndProcessIfConnectionLost(wl_display* display);

// Does the work while a thread of its own watches the connection to the compositor SDL talks
// to, and ends the process if it is lost meanwhile. On another window system, just does it.
void WhileCompositorWatched(const std::function<void()>& work);

}  // namespace host
