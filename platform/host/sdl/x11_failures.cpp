// The X server's failures end the process in one line; see x11_failures.h.
#include "host/sdl/x11_failures.h"

#include <X11/Xlib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {
namespace {

const char kConnectionLost[] = "mousepicking: the display connection was lost\n";


// Xlib's default prints the request in several lines and exits; an error nobody expected
// leaves the server's state unknown, so the process ends here too.
int OnXError(Display* display, XErrorEvent* error) {
    char text[160];
    XGetErrorText(display, error->error_code, text, sizeof text);
    char line[256];
    std::snprintf(line, sizeof line, "mousepicking: X error: %s (request %d.%d)\n", text,
                  error->request_code, error->minor_code);
    EndProcessSaying(line);
}

// Xlib calls this once it finds the connection broken; it must not return.
int OnConnectionLost(Display*) { EndProcessSaying(kConnectionLost); }

// Where the display's servers listen, named as the peers of their connections: the X server's
// socket in /tmp/.X11-unix (or its TCP port), and the Wayland compositor's socket. Other
// sockets (D-Bus) may hang up without the display being lost. Set before the handler is
// installed.
struct DisplayAddresses {
    char xSocket[108] = {};
    int xPort = -1;
    char waylandSocket[108] = {};
};
DisplayAddresses g_display;

void FindDisplayAddresses() {
    // DISPLAY is [host]:number[.screen].
    const char* display = std::getenv("DISPLAY");
    const char* colon = display ? std::strrchr(display, ':') : nullptr;
    if (colon && std::isdigit(static_cast<unsigned char>(colon[1]))) {
        const int number = std::atoi(colon + 1);
        std::snprintf(g_display.xSocket, sizeof g_display.xSocket, "/tmp/.X11-unix/X%d", number);
        g_display.xPort = 6000 + number;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!wayland) wayland = "wayland-0";
    if (wayland[0] == '/') {
        std::snprintf(g_display.waylandSocket, sizeof g_display.waylandSocket, "%s", wayland);
    } else if (runtime) {
        std::snprintf(g_display.waylandSocket, sizeof g_display.waylandSocket, "%s/%s", runtime,
                      wayland);
    }
}

// Whether a socket's peer name is `name`. An abstract name (X servers have both kinds) is
// compared without its leading zero byte.
bool NamesSocket(const sockaddr_un& peer, socklen_t length, const char* name) {
    const size_t start = offsetof(sockaddr_un, sun_path);
    const char* path = peer.sun_path;
    size_t size = length > start ? length - start : 0;
    if (size > 0 && path[0] == '\0') {
        ++path;
        --size;
    }
    const size_t wanted = std::strlen(name);
    return wanted > 0 && size >= wanted && std::memcmp(path, name, wanted) == 0 &&
           (size == wanted || path[wanted] == '\0');
}

// Async-signal-safe. The peer keeps its name after the server has gone.
bool IsDisplayConnection(int descriptor) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    switch (peer.ss_family) {
        case AF_UNIX: {
            const auto& local = reinterpret_cast<const sockaddr_un&>(peer);
            return NamesSocket(local, length, g_display.xSocket) ||
                   NamesSocket(local, length, g_display.waylandSocket);
        }
        case AF_INET:
            return ntohs(reinterpret_cast<sockaddr_in&>(peer).sin_port) == g_display.xPort;
        case AF_INET6:
            return ntohs(reinterpret_cast<sockaddr_in6&>(peer).sin6_port) == g_display.xPort;
    }
    return false;
}

// The descriptors open in the process are few.
const int kDescriptorsSearched = 1024;

bool DisplayConnectionHungUp() {
    for (int descriptor = 0; descriptor < kDescriptorsSearched; ++descriptor) {
        struct stat status;
        if (fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
        pollfd socket{descriptor, POLLRDHUP, 0};
        if (poll(&socket, 1, 0) == 1 && (socket.revents & (POLLRDHUP | POLLHUP | POLLERR)) &&
            IsDisplayConnection(descriptor))
            return true;
    }
    return false;
}

const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT};
struct sigaction g_previous[NSIG];  // the actions the crash handler replaced

// Mesa's GLX code reads replies through xcb without checking them. So a server killed while
// GLX is being set up shows as a crash, not as an I/O error. A crash of this process while a
// display connection is hung up is taken as that loss. Anything else goes to the action that
// was there before (the default, with its core dump, or a sanitizer's report): a fault
// happens again on return, and a sent signal (by kill, by abort) is raised again. A signal
// from another process (a watchdog's) is never the loss.
void OnCrash(int signal, siginfo_t* info, void*) {
    const bool fault = info->si_code > 0;
    const bool fromElsewhere = !fault && info->si_pid != getpid();
    if (!fromElsewhere && DisplayConnectionHungUp()) EndProcessSaying(kConnectionLost);
    sigaction(signal, &g_previous[signal], nullptr);
    if (!fault) raise(signal);
}

}  // namespace

// Async-signal-safe, for the crash handler. _exit rather than exit: the destructors and exit
// handlers of the libraries would talk to the server again, which Xlib forbids inside its
// handlers and which cannot work without a connection.
void EndProcessSaying(const char* line) {
    (void)!write(STDERR_FILENO, line, std::strlen(line));
    _exit(1);
}

void EndProcessForLostConnection() { EndProcessSaying(kConnectionLost); }

int WaylandCompositorSocket() {
    for (int descriptor = 0; descriptor < kDescriptorsSearched; ++descriptor) {
        sockaddr_un peer{};
        socklen_t length = sizeof peer;
        if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sun_family == AF_UNIX && NamesSocket(peer, length, g_display.waylandSocket))
            return descriptor;
    }
    return -1;
}

void EndProcessOnXFailures() {
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnConnectionLost);
    // A write into a connection the server has closed would end the process silently by
    // SIGPIPE. With SIGPIPE ignored, the write fails and Xlib reports the loss.
    signal(SIGPIPE, SIG_IGN);
    FindDisplayAddresses();
    struct sigaction crash {};
    crash.sa_sigaction = OnCrash;
    crash.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&crash.sa_mask);
    for (int signal : kCrashSignals) sigaction(signal, &crash, &g_previous[signal]);
}

}  // namespace host
