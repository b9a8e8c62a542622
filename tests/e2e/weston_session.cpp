#include "weston_session.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

const char kSocket[] = "wayland-e2e";
const milliseconds kStartTimeout(10000);
const milliseconds kPollInterval(10);
const Rect kOutput{0, 0, 1000, 800};
// On the Xvfb screen, outside weston's window.
const int kOutsideX = 1270;
const int kOutsideY = 1010;

// The display weston's log names for XWayland; empty until it has logged it.
std::string XwaylandDisplayIn(const std::string& log) {
    const std::string listening = "xserver listening on display :";
    const size_t start = log.find(listening);
    if (start == std::string::npos) return {};
    const size_t digits = start + listening.size();
    const size_t end = log.find_first_not_of("0123456789", digits);
    if (end == digits) return {};
    return ":" + log.substr(digits, end - digits);
}

}  // namespace

// The desktop shell, not the kiosk shell: the kiosk shell makes the one window fill the
// output, which leaves no place on weston's output for the pointer to be off the window, and
// weston does not tell its clients when the pointer leaves weston's own window.
WestonSession::WestonSession(bool xwayland, bool logRequests) {
    std::vector<std::string> args{"--backend=x11-backend.so",
                                  "--use-pixman",
                                  "--socket=" + std::string(kSocket),
                                  "--no-config",
                                  "--idle-time=0",
                                  "--width=" + std::to_string(kOutput.width),
                                  "--height=" + std::to_string(kOutput.height)};
    if (xwayland) args.push_back("--xwayland");
    // weston's own messages (its "log" scope) and the requests it receives ("proto").
    if (logRequests) args.push_back("--logger-scopes=log,proto");
    weston_ = std::make_unique<RunningProgram>(
        Command{"weston",
                args,
                {{"DISPLAY", x_.DisplayName()}, {"XDG_RUNTIME_DIR", runtime_.Path()}}},
        "weston");
    WaitUntilServing(xwayland);
}

// The socket appears once weston has set everything up.
void WestonSession::WaitUntilServing(bool xwayland) {
    const std::string socket = runtime_.Path() + "/" + kSocket;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    for (;;) {
        xwaylandDisplay_ = XwaylandDisplayIn(weston_->StderrText());
        if (std::filesystem::exists(socket) && (!xwayland || !xwaylandDisplay_.empty())) return;
        if (!weston_->Running() || std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("weston did not start:\n" + Report());
        std::this_thread::sleep_for(kPollInterval);
    }
}

Rect WestonSession::Output() { return kOutput; }

Environment WestonSession::ClientEnvironment(bool throughXwayland) const {
    Environment environment{{"XDG_RUNTIME_DIR", runtime_.Path()}, {"WAYLAND_DISPLAY", kSocket}};
    if (throughXwayland) {
        if (xwaylandDisplay_.empty()) throw std::logic_error("weston runs without XWayland");
        environment.push_back({"DISPLAY", xwaylandDisplay_});
    } else {
        environment.push_back({"DISPLAY", ""});
        environment.push_back({"SDL_VIDEODRIVER", "wayland"});
    }
    return environment;
}

bool WestonSession::XwaylandHasWindow(const std::string& name) {
    RunningProgram search(Command{"xdotool",
                                  {"search", "--name", "^" + name + "$"},
                                  {{"DISPLAY", xwaylandDisplay_}}},
                          "xdotool-search");
    return search.WaitExit(kStartTimeout) == ExitedWith(0);
}

std::vector<std::string> WestonSession::RequestsLogged() const {
    // Lines as "[<time>][proto] client 0x55d4... rq xdg_toplevel@37.set_title(\"x\")"; events
    // sent have "ev" in place of "rq".
    const std::string client = "[proto] client ";
    const std::string request = " rq ";
    std::vector<std::string> requests;
    std::istringstream log(weston_->StderrText());
    for (std::string line; std::getline(log, line);) {
        const size_t start = line.find(client);
        if (start == std::string::npos) continue;
        const size_t named = start + client.size();
        const size_t verb = line.find(request, named);
        if (verb == std::string::npos) continue;
        requests.push_back(line.substr(named, verb - named) + " " +
                           line.substr(verb + request.size()));
    }
    return requests;
}

void WestonSession::MovePointer(int x, int y) {
    if (!pointerEntered_) {
        x_.Xdotool({"mousemove", std::to_string(kOutsideX), std::to_string(kOutsideY)});
        pointerEntered_ = true;
    }
    x_.Xdotool({"mousemove", std::to_string(kOutput.x + x), std::to_string(kOutput.y + y)});
}

void WestonSession::Click() { x_.Xdotool({"click", "1"}); }

void WestonSession::EndCompositor(int signal) {
    weston_->SendSignal(signal);
    weston_->WaitExit(kStartTimeout);
}

std::string WestonSession::Report() const { return "weston's log:\n" + weston_->StderrText(); }

}  // namespace e2e
