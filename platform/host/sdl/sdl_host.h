// The real host: SDL2 windows and events, a GL context or the window surface per device, the
// pointer read from the window system.
//   [X] Windows: create hidden, show, hide, client size and origin; the outer frame fitted
//       before a device sizes itself from the client area, by a window manager's answer
//       before mapping or, where it tells only then, by mapping the window first; main
//       windows, never transient ones; on the X screen DISPLAY names
//   [X] Events: mouse moves, keys (mapped to virtual keys by win32/), size, expose, close,
//       SIGINT/SIGTERM
//   [X] Cursor: true screen position; over our window from its events until the window moves
//       under it, elsewhere from X11; on Wayland, XWayland and another X screen, which do not
//       tell, off every screen once it has left
//   [X] GL: 3.3 core context, 16-bit depth, no wait for vertical sync; a window is made an
//       OpenGL one only when a context is asked of it; probes on a connection of their own;
//       on X11 drawn into a child window only this program resizes; not started where the
//       process's limits (address space, data, threads) leave it too little room, nor
//       through indirect GLX
//   [X] Pixels: the window surface, through shared memory with the X server on X11 and
//       through SDL's texture on Wayland; X visuals SDL does not know (depth 30, depth 8)
//       converted and put through Xlib
//   [X] Failures: an unexpected X error, or the X server or the Wayland compositor lost, ends
//       the process in one line
#pragma once

#include "host/host.h"

namespace host {

// Opens the display. Returns null and says why when no display can be opened.
std::unique_ptr<Host> CreateSdlHost(std::string* error);

}  // namespace host
