// The Wayland compositor's loss ends the process in one line; see wayland_failures.h.
#include "host/sdl/wayland_failures.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "host/sdl/x11_failures.h"

namespace host {

void EndProcessIfConnectionLost(wl_display* display) {
    if (wl_display_get_error(display) != 0) EndProcessForLostConnection();
}

// The compositor gone, its end of the socket is closed: the watch wakes for that or for the
// end of the work, never for the compositor's messages.
void WhileConnectionWatched(wl_display* display, const std::function<void()>& work) {
    int workDone[2];
    if (pipe2(workDone, O_CLOEXEC) != 0) {
        work();
        return;
    }
    std::thread watch([display, &workDone] {
        pollfd watched[2] = {{wl_display_get_fd(display), POLLRDHUP, 0},
                             {workDone[0], POLLIN, 0}};
        while (poll(watched, 2, -1) < 0 && errno == EINTR) {
        }
        if (watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) EndProcessForLostConnection();
    });
    work();
    (void)!write(workDone[1], "", 1);
    watch.join();
    close(workDone[0]);
    close(workDone[1]);
}

}  // namespace host
