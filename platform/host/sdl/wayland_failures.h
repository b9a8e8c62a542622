// How the process ends when the Wayland compositor goes away: with the same line and exit
// status as when the X server is lost (x11_failures.h). Otherwise SDL's quit event would end
// it as normally as Escape does, or it would hang.
//   [X] A lost connection, found by its socket before and after each pump of events
//   [X] A connection lost while SDL waits for the compositor to make or show a window, in
//       loops that never end once the connection is gone (SDL 2.26, libdecor)
//   [X] No thread to be had for a window (libdecor's fonts abort in GLib without one): one line
#pragma once

#include <wayland-client.h>

#include <functional>

namespace host {

void EndProcessIfConnectionLost(wl_display* display);

// Does the work while a separate thread watches SDL's connection to the compositor, and ends
// the process if the connection is lost meanwhile. Where no thread can be made, it ends the
// process with one line. On other window systems it just does the work.
void WhileCompositorWatched(const std::function<void()>& work);

}  // namespace host
