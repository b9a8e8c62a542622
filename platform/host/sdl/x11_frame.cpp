// EWMH frame extents: _NET_REQUEST_FRAME_EXTENTS asked of the manager, _NET_FRAME_EXTENTS read
// back from the window once the manager has set it.
#include "host/sdl/x11_frame.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <chrono>

namespace host {
namespace {

// The manager's check window, present only while an EWMH manager runs.
bool ManagerIsRunning(Display* display, ::Window root) {
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) != Success)
        return false;
    bool running = data && count == 1 && format == 32;
    if (data) XFree(data);
    return running;
}

bool ManagerOffers(Display* display, ::Window root, Atom request) {
    Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, supported, 0, 4096, False, XA_ATOM, &type, &format,
                           &count, &after, &data) != Success)
        return false;
    bool offered = false;
    if (data && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !offered; ++i) offered = atoms[i] == request;
    }
    if (data) XFree(data);
    return offered;
}

bool ReadExtents(Display* display, ::Window window, Atom extents, FrameExtents* frame) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, extents, 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success)
        return false;
    bool read = data && format == 32 && count == 4;
    if (read) {
        const long* values = reinterpret_cast<const long*>(data);  // format 32 is held in longs
        *frame = FrameExtents{int(values[0]), int(values[1]), int(values[2]), int(values[3])};
    }
    if (data) XFree(data);
    return read;
}

void SendRequest(Display* display, ::Window root, ::Window window, Atom request) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = request;
    event.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Waits for a property change on the window until the deadline; false once it has passed.
bool WaitForPropertyChange(Display* display, ::Window window,
                           std::chrono::steady_clock::time_point deadline) {
    XEvent event;
    while (true) {
        while (XPending(display)) {
            XNextEvent(display, &event);
            if (event.type == PropertyNotify && event.xproperty.window == window) return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, int(left.count()));
    }
}

}  // namespace

FrameExtents RequestFrameExtents(Display* display, ::Window window, int timeoutMs) {
    FrameExtents frame;
    ::Window root = DefaultRootWindow(display);
    Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    if (!ManagerIsRunning(display, root) || !ManagerOffers(display, root, request)) return frame;
    Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    XSelectInput(display, window, PropertyChangeMask);
    SendRequest(display, root, window, request);
    XFlush(display);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool answered = false;
    do {
        answered = ReadExtents(display, window, extents, &frame);
    } while (!answered && WaitForPropertyChange(display, window, deadline));
    XSelectInput(display, window, NoEventMask);
    XFlush(display);
    return answered ? frame : FrameExtents{};
}

}  // namespace host
