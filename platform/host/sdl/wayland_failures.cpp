// The Wayland compositor's loss ends the process in one line; see wayland_failures.h.
#include "host/sdl/wayland_failures.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "host/sdl/x11_failures.h"

namespace host {

// libwayland marks the connection broken only when it reads the connection's end, and libdecor
// reads nothing after a flush failed on the closed socket. The socket itself tells at once.
void EndProcessIfConnectionLost(wl_display* display) {
    pollfd socket{wl_display_get_fd(display), POLLRDHUP, 0};
    const bool hungUp =
        poll(&socket, 1, 0) == 1 && (socket.revents & (POLLRDHUP | POLLHUP | POLLERR));
    if (hungUp || wl_display_get_error(display) != 0) EndProcessForLostConnection();
}

namespace {

const char kNoThread[] =
    "mousepicking: no thread can be made (ulimit -u, or a control group's pids.max), and a "
    "Wayland window needs threads\n";

}  // namespace

// When the compositor is gone, its end of the socket is closed. The watch wakes for that or
// for the end of the work, never for the compositor's messages.
void WhileCompositorWatched(const std::function<void()>& work) {
    const int socket = std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") == 0
                           ? WaylandCompositorSocket()
                           : -1;
    int workDone[2];
    if (socket < 0 || pipe2(workDone, O_CLOEXEC) != 0) {
        work();
        return;
    }
    std::thread watch;
    try {
        watch = std::thread([socket, &workDone] {
            pollfd watched[2] = {{socket, POLLRDHUP, 0}, {workDone[0], POLLIN, 0}};
            while (poll(watched, 2, -1) < 0 && errno == EINTR) {
            }
            if (watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) EndProcessForLostConnection();
        });
    } catch (const std::system_error&) {
        // Without threads, libdecor's decorations abort in GLib as soon as pango starts its
        // font thread.
        EndProcessSaying(kNoThread);
    }
    work();
    (void)!write(workDone[1], "", 1);
    watch.join();
    close(workDone[0]);
    close(workDone[1]);
}

}  // namespace host
