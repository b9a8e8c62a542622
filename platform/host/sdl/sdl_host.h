// The real host: SDL2 windows and events, a GL context or the window surface per device, the
// pointer read from the window system.
//   [X] Windows: created hidden; show, hide, client size and origin. The outer frame is fitted
//       before a device sizes itself from the client area: by the window manager's answer
//       before mapping or, where it answers only after, by mapping the window first. Main
//       windows, never transient ones, on the X screen DISPLAY names
//   [X] Events: mouse moves, keys (mapped to virtual keys by win32/), size, expose, close,
//       SIGINT/SIGTERM
//   [X] Cursor: the true screen position. Over our window it comes from the window's events
//       until the window moves under it, elsewhere from X11. Where the window system does
//       not tell (Wayland, XWayland, another X screen), it is off every screen once it left
//   [X] GL: 3.3 core context, 16-bit depth, no wait for vertical sync. A window becomes an
//       OpenGL window only when a context is asked of it. Probes use a connection of their
//       own. On X11, drawn into a child window that only this program resizes. Not started
//       where the process's limits (address space, data, threads) leave too little room,
//       nor through indirect GLX
//   [X] Pixels: the window surface, through shared memory with the X server on X11 and
//       through SDL's texture on Wayland. X visuals SDL does not know (depth 30, depth 8)
//       are converted and put through Xlib
//   [X] Failures: an unexpected X error, or a lost X server or Wayland compositor, ends the
//       process with one line
#pragma once

#include "host/host.h"

namespace host {

// Opens the display. Returns null and says why when no display can be opened.
std::unique_ptr<Host> CreateSdlHost(std::string* error);

}  // namespace host
