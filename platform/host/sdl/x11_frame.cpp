// EWMH frame extents: _NET_REQUEST_FRAME_EXTENTS asked of the manager, _NET_FRAME_EXTENTS read
// back from the window once the manager has set it.
#include "host/sdl/x11_frame.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace host {
namespace {

// The 32-bit items of a window property of the given type (Xlib holds them in longs), at most
// `most` of them; none when the property is not set.
std::vector<long> ReadProperty(Display* display, ::Window window, Atom property, Atom type,
                               long most) {
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<long> items;
    if (XGetWindowProperty(display, window, property, 0, most, False, type, &actualType, &format,
                           &count, &after, &data) != Success)
        return items;
    if (data && format == 32) {
        const long* values = reinterpret_cast<const long*>(data);
        items.assign(values, values + count);
    }
    if (data) XFree(data);
    return items;
}

// The manager's check window, present only while an EWMH manager runs.
bool ManagerIsRunning(Display* display, ::Window root) {
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    return ReadProperty(display, root, check, XA_WINDOW, 1).size() == 1;
}

bool ManagerOffers(Display* display, ::Window root, Atom request) {
    Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const std::vector<long> atoms = ReadProperty(display, root, supported, XA_ATOM, 4096);
    return std::find(atoms.begin(), atoms.end(), static_cast<long>(request)) != atoms.end();
}

bool ReadExtents(Display* display, ::Window window, Atom extents, FrameExtents* frame) {
    const std::vector<long> values = ReadProperty(display, window, extents, XA_CARDINAL, 4);
    if (values.size() != 4) return false;
    *frame = FrameExtents{int(values[0]), int(values[1]), int(values[2]), int(values[3])};
    return true;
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
