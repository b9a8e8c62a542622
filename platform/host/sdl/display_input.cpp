// Input waiting on the display connection; see display_input.h.
#include "host/sdl/display_input.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <wayland-client.h>

namespace host {
namespace {

// Xlib may hold events read while another caller waited for a reply (the GL driver's, at a
// swap): those are counted too, before the socket is read without blocking.
bool X11Pending(Display* display) { return XEventsQueued(display, QueuedAfterReading) > 0; }

// Another reader of the connection (EGL, at a swap) may have queued events without
// dispatching them; prepare_read fails while any are waiting.
bool WaylandPending(wl_display* display) {
    wl_display_flush(display);
    if (wl_display_prepare_read(display) != 0) return true;
    pollfd connection{wl_display_get_fd(display), POLLIN, 0};
    const bool readable = poll(&connection, 1, 0) == 1;
    wl_display_cancel_read(display);
    return readable;
}

}  // namespace

void DisplayInput::Watch(const SDL_SysWMinfo& window) {
    if (system_ != SDL_SYSWM_UNKNOWN) return;
    info_ = window;
    system_ = window.subsystem;
}

bool DisplayInput::Pending() {
    switch (system_) {
        case SDL_SYSWM_X11: return X11Pending(info_.info.x11.display);
        case SDL_SYSWM_WAYLAND: return WaylandPending(info_.info.wl.display);
        default: return true;
    }
}

}  // namespace host
