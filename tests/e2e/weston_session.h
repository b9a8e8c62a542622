// A weston compositor of its own inside a private Xvfb server. weston's output is a window at
// the server's top-left corner, so xdotool on the server moves weston's pointer and presses
// its keys, and the server's screen shows what weston composites.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "x_session.h"

namespace e2e {

using Environment = std::vector<std::pair<std::string, std::string>>;

class WestonSession {
public:
    // With xwayland, weston also serves X11 clients through XWayland, started on first use.
    // With logRequests, weston logs every request of its clients, which RequestsLogged reads.
    explicit WestonSession(bool xwayland, bool logRequests = false);
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    XvfbServer& X() { return x_; }
    // weston's output, in the Xvfb server's screen coordinates.
    static Rect Output();
    // The environment a client needs to reach weston natively. throughXwayland adds XWayland's
    // DISPLAY, with which SDL takes X11.
    Environment ClientEnvironment(bool throughXwayland) const;
    // Whether XWayland shows a window of that name.
    bool XwaylandHasWindow(const std::string& name);
    // The requests logged so far, in order, each as
    // "<client> <interface>@<id>.<request>(<arguments>)", <client> being weston's number for it.
    std::vector<std::string> RequestsLogged() const;

    // weston follows the X pointer only once it has come into weston's window from outside,
    // so the first move starts outside.
    void MovePointer(int x, int y);
    void Click();
    // Ends weston with the signal and waits until it has gone.
    void EndCompositor(int signal);
    std::string Report() const;

private:
    void WaitUntilServing(bool xwayland);

    XvfbServer x_;
    TempDir runtime_;
    std::unique_ptr<RunningProgram> weston_;
    std::string xwaylandDisplay_;
    bool pointerEntered_ = false;
};

}  // namespace e2e
