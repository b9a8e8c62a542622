// The X server's failures end the process in one line; see x11_failures.h.
#include "host/sdl/x11_failures.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace host {
namespace {

const char kConnectionLost[] = "mousepicking: the display connection was lost\n";

// Async-signal-safe, for the crash handler. _exit rather than exit: the destructors and exit
// handlers of the libraries would talk to the server again, which Xlib forbids inside its
// handlers and which cannot work without a connection.
[[noreturn]] void SayAndExit(const char* line) {
    (void)!write(STDERR_FILENO, line, std::strlen(line));
    _exit(1);
}

// Xlib's default prints the request in several lines and exits; an error nobody expected
// leaves the server's state unknown, so the process ends here too.
int OnXError(Display* display, XErrorEvent* error) {
    char text[160];
    XGetErrorText(display, error->error_code, text, sizeof text);
    char line[256];
    std::snprintf(line, sizeof line, "mousepicking: X error: %s (request %d.%d)\n", text,
                  error->request_code, error->minor_code);
    SayAndExit(line);
}

// Xlib calls this once it finds the connection broken; it must not return.
int OnConnectionLost(Display*) { SayAndExit(kConnectionLost); }

// The descriptors open in the process are few; its sockets are its display connections
// (SDL's, ours for the pointer, the GL driver's).
const int kDescriptorsSearched = 1024;

bool DisplayConnectionHungUp() {
    for (int descriptor = 0; descriptor < kDescriptorsSearched; ++descriptor) {
        struct stat status;
        if (fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
        pollfd socket{descriptor, POLLRDHUP, 0};
        if (poll(&socket, 1, 0) == 1 && (socket.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return true;
    }
    return false;
}

// Mesa's GLX code reads replies through xcb without checking them, so a server killed while
// GLX is being set up shows as a crash instead of an I/O error. A crash while a connection
// stands hung up is that loss; any other keeps its default action, with its core dump:
// SA_RESETHAND has put it back, and the fault happens again on return (abort raises again).
void OnCrash(int) {
    if (DisplayConnectionHungUp()) SayAndExit(kConnectionLost);
}

}  // namespace

void EndProcessForLostConnection() { SayAndExit(kConnectionLost); }

void EndProcessOnXFailures() {
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnConnectionLost);
    // A write into a connection the server has closed would end the process silently by
    // SIGPIPE; ignored, the write fails and Xlib reports the loss.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction crash {};
    crash.sa_handler = OnCrash;
    crash.sa_flags = SA_RESETHAND;
    sigemptyset(&crash.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGABRT}) sigaction(signal, &crash, nullptr);
}

}  // namespace host
