// EWMH frame extents: _NET_REQUEST_FRAME_EXTENTS asked of the manager, _NET_FRAME_EXTENTS read
// back from the window once the manager has set it; see x11_frame.h.
#include "host/sdl/x11_frame.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <string>
#include <vector>

namespace host {
namespace {

// The items of a window property of the given type (AnyPropertyType: any), at most `most`
// 32-bit units of them: 8-bit items as chars, 32-bit ones as longs (as Xlib holds them). None
// when the property is not set or its items have another size.
template <class Item>
std::vector<Item> ReadProperty(Display* display, ::Window window, Atom property, Atom type,
                               long most) {
    const int itemBits = sizeof(Item) == 1 ? 8 : 32;
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<Item> items;
    if (XGetWindowProperty(display, window, property, 0, most, False, type, &actualType, &format,
                           &count, &after, &data) != Success)
        return items;
    if (data && format == itemBits) {
        const Item* values = reinterpret_cast<const Item*>(data);
        items.assign(values, values + count);
    }
    if (data) XFree(data);
    return items;
}

// The manager's check window, present only while an EWMH manager runs; 0 without one.
::Window ManagerCheckWindow(Display* display, ::Window root) {
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const std::vector<long> window = ReadProperty<long>(display, root, check, XA_WINDOW, 1);
    return window.size() == 1 ? static_cast<::Window>(window[0]) : 0;
}

// fluxbox 1.3 lists the request among those it supports but answers it only for windows it
// already manages, never for one that is not mapped yet.
bool KnownNotToAnswer(Display* display, ::Window checkWindow) {
    const std::vector<char> name = ReadProperty<char>(
        display, checkWindow, XInternAtom(display, "_NET_WM_NAME", False), AnyPropertyType, 64);
    return std::string(name.begin(), name.end()) == "Fluxbox";
}

bool ManagerAnswers(Display* display, ::Window root, ::Window checkWindow, Atom request) {
    Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const std::vector<long> atoms = ReadProperty<long>(display, root, supported, XA_ATOM, 4096);
    return std::find(atoms.begin(), atoms.end(), static_cast<long>(request)) != atoms.end() &&
           !KnownNotToAnswer(display, checkWindow);
}

bool ReadExtents(Display* display, ::Window window, Atom extents, FrameExtents* frame) {
    const std::vector<long> values = ReadProperty<long>(display, window, extents, XA_CARDINAL, 4);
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
    while (WaitForEvent(display, deadline)) {
        XNextEvent(display, &event);
        if (event.type == PropertyNotify && event.xproperty.window == window) return true;
    }
    return false;
}

// Whether the manager takes the requests to map windows, as the client that redirects the
// root's substructure.
bool TakesOverMapping(Display* display, ::Window root) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, root, &attributes) &&
           (attributes.all_event_masks & SubstructureRedirectMask);
}

// Sends the request and waits for the answer until the timeout; false without one.
bool AskExtents(Display* display, ::Window root, ::Window window, Atom request, int timeoutMs,
                FrameExtents* frame) {
    Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    XSelectInput(display, window, PropertyChangeMask);
    SendRequest(display, root, window, request);
    XFlush(display);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool answered = false;
    do {
        answered = ReadExtents(display, window, extents, frame);
    } while (!answered && WaitForPropertyChange(display, window, deadline));
    XSelectInput(display, window, NoEventMask);
    XFlush(display);
    if (!answered) *frame = {};
    return answered;
}

}  // namespace

FramePrediction PredictFrame(Display* display, ::Window window, int timeoutMs) {
    FramePrediction prediction;
    ::Window root = DefaultRootWindow(display);
    const ::Window checkWindow = ManagerCheckWindow(display, root);
    if (checkWindow == 0) return prediction;
    Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    if (ManagerAnswers(display, root, checkWindow, request))
        prediction.told = AskExtents(display, root, window, request, timeoutMs,
                                     &prediction.extents);
    prediction.toldOnMapping = !prediction.told && TakesOverMapping(display, root);
    return prediction;
}

bool IsReparented(Display* display, ::Window window) {
    ::Window root, parent;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    return parent != root;
}

// Xlib may hold events it already read while it waited for a reply; the socket no longer shows
// them.
bool WaitForEvent(Display* display, std::chrono::steady_clock::time_point deadline) {
    while (XEventsQueued(display, QueuedAfterReading) == 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, int(left.count()));
    }
    return true;
}

}  // namespace host
