// Private Xvfb servers and the programs run on them; see x_session.h.
// Before Xlib, whose None macro breaks GoogleTest's headers.
#include "d3d8/gpu_nodes.h"
#include "test_stem.h"
#include "tests/support/pixels.h"
#include "x_session.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <thread>

// Starts programs as child processes with their output in log files, and drives private X servers
// through Xlib and xdotool. A RunningProgram forks and execs its command, polls for its end with
// waitpid and stops it when destroyed. An XvfbServer holds one for the server, learns the
// display's number from a pipe and then opens its own connection. Its window searches and pixel
// reads all use that one connection, so they may not be called after KillServer has closed it.
// Waits poll until a deadline and tell a timeout by what they return, while a program or server
// that fails to start throws.
extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const milliseconds kPollInterval(10);
const milliseconds kServerStartTimeout(10000);
const milliseconds kToolTimeout(10000);
const milliseconds kGracefulStopTimeout(2000);

milliseconds TimeLeft(Clock::time_point deadline) {
    return std::max(milliseconds(0),
                    std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

// The condition is tested before the clock, so a timeout of zero still tests it once; WaitExit(0)
// and an expired TimeLeft count on that. The timeout is no hard limit: the last sleep and a slow
// condition come on top of it.
template <class Predicate>
bool PollUntil(milliseconds timeout, Predicate done) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

std::runtime_error system_error(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// A file that cannot be opened gives an empty string. Read while the program still runs, a log
// gives what has been written so far.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The directory is made on the way, by OutputDir. Two programs given the same stem under one test
// share a path, and the later one empties the earlier one's log.
std::string LogPath(const std::string& stem, const std::string& stream) {
    return OutputDir() + "/" + stem + "." + stream;
}

// Close-on-exec keeps these descriptors out of programs started later; the child gets its copies
// through dup2, which does not carry the flag over.
int OpenLog(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw system_error("cannot create " + path);
    return fd;
}

// An inherited variable is dropped when the command names it, so that the new environment does not
// hold it twice. With DISPLAY=:0 inherited and {"DISPLAY", ":5"} in the command, only DISPLAY=:5
// is left. An empty value sets the variable to empty; it does not unset it.
std::vector<std::string> MergedEnvironment(const Command& command) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable(*entry);
        const std::string name = variable.substr(0, variable.find('='));
        const bool overridden = std::any_of(command.env.begin(), command.env.end(),
                                            [&](const auto& extra) { return extra.first == name; });
        if (!overridden) result.push_back(variable);
    }
    for (const auto& [name, value] : command.env) result.push_back(name + "=" + value);
    return result;
}

// The pointers lead into the strings themselves, so the vector must outlive them and stay
// unchanged. The null at the end is how exec finds where the list stops.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Closes every descriptor from 3 on but those kept, in ascending order.
void CloseAllBut(const std::vector<int>& kept) {
    unsigned first = 3;
    for (int descriptor : kept) {
        const unsigned next = static_cast<unsigned>(descriptor);
        // With 5 and 9 kept, this closes 3 to 4, then 6 to 8, and the call after the loop closes
        // 10 and up. A kept descriptor equal to first leaves no gap to close; one below first,
        // such as a duplicate, changes nothing.
        if (next > first) close_range(first, next - 1, 0);
        if (next >= first) first = next + 1;
    }
    close_range(first, ~0U, 0);
}

// Runs in the forked child. A failed exec reports its errno through the
// close-on-exec pipe, which a successful one closes unwritten.
[[noreturn]] void ExecChild(char* const* argv, char* const* envp, int outFd, int errFd,
                             int nullFd, int reportFd, const std::vector<int>& kept) {
    // The copies made by dup2 stay open across the exec. The descriptors they were made from are
    // closed by CloseAllBut unless they are among those kept.
    if (dup2(nullFd, STDIN_FILENO) >= 0 && dup2(outFd, STDOUT_FILENO) >= 0 &&
        dup2(errFd, STDERR_FILENO) >= 0) {
        CloseAllBut(kept);
        // The program is looked up in this process's PATH, not in the one envp may hold. The call
        // returns only when it has failed.
        execvpe(argv[0], argv, envp);
    }
    // Saved first, since the write may change errno.
    const int error = errno;
    (void)!write(reportFd, &error, sizeof error);
    // Not exit, which would run the parent's exit handlers and flush its buffered output a second
    // time from the copy. The 127 reaches no caller: spawn reaps this child and throws.
    _exit(127);
}

// Returns only once the program has really been started: a missing or unrunnable program throws
// here and does not show up later as an odd exit code. The caller keeps ownership of outFd and
// errFd.
pid_t spawn(const Command& command, int outFd, int errFd) {
    std::vector<std::string> argvStrings{command.program};
    argvStrings.insert(argvStrings.end(), command.args.begin(), command.args.end());
    std::vector<std::string> envStrings = MergedEnvironment(command);
    // These point into the two vectors above, which must not change until the fork.
    std::vector<char*> argv = CStrings(argvStrings);
    std::vector<char*> envp = CStrings(envStrings);

    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullFd < 0) throw system_error("cannot open /dev/null");
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(nullFd);
        throw system_error("cannot create pipe");
    }
    // The report pipe has to be kept too: closed early, it would look like a successful exec.
    // CloseAllBut needs the list in ascending order, and the caller may pass one in any order.
    std::vector<int> kept = command.passed;
    kept.push_back(report[1]);
    std::sort(kept.begin(), kept.end());
    const pid_t pid = fork();
    if (pid == 0) ExecChild(argv.data(), envp.data(), outFd, errFd, nullFd, report[1], kept);
    const int forkError = errno;
    close(nullFd);
    // Must come before the read. While this process held a write end itself, the read would find
    // no end of file after a successful exec and would wait forever.
    close(report[1]);
    int execError = 0;
    // Waits until the child has either exec'd, which gives 0 bytes, or failed, which gives the
    // errno.
    const ssize_t got = pid < 0 ? 0 : read(report[0], &execError, sizeof execError);
    close(report[0]);
    if (pid < 0) {
        // The closes above may have changed errno, which system_error reads.
        errno = forkError;
        throw system_error("cannot fork");
    }
    if (got > 0) {
        // No RunningProgram will hold this pid, so the child is reaped here, or it would stay a
        // zombie.
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("cannot run " + command.program + ": " +
                                 std::strerror(execError));
    }
    return pid;
}

// waitpid is called without WUNTRACED, so a status tells of an end, by signal or by exit, and not
// of a stop. A program killed by SIGKILL gives Signalled with 9, one that returns 1 gives Exited
// with 1.
ExitResult FromWaitStatus(int status) {
    if (WIFSIGNALED(status)) return ExitResult{ExitResult::Kind::Signalled, WTERMSIG(status)};
    return ExitedWith(WEXITSTATUS(status));
}

// Runs a helper tool to completion; its logs are kept only if it fails.
void RunTool(const Command& command, const std::string& logStem) {
    ExitResult result;
    std::string errors;
    {
        // The block ends the tool, even one that ran out of time, before its logs are removed
        // below. Its error text is copied out first.
        RunningProgram tool(command, logStem);
        result = tool.WaitExit(kToolTimeout);
        errors = tool.StderrText();
    }
    // A tool that timed out fails here as well: its result is no exit, so it differs from exit
    // code 0.
    if (!(result == ExitedWith(0))) {
        std::ostringstream message;
        message << command.program << " " << result << ":\n" << errors;
        throw std::runtime_error(message.str());
    }
    fs::remove(LogPath(logStem, "stdout"));
    fs::remove(LogPath(logStem, "stderr"));
}

// Windows may vanish while being inspected; failed requests then report
// failure through their return values instead of ending the process.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Empty for a window without a name and for one that has gone. A search for an empty name would
// therefore stop at the first such window.
std::string WmName(Display* display, Window window) {
    XTextProperty property{};
    if (!XGetWMName(display, window, &property) || property.value == nullptr) return {};
    std::string name(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
    return name;
}

// A window that has gone counts as one without children, so a search passes over it. Xlib lists
// children from the bottom of the stack to the top.
std::vector<Window> ChildrenOf(Display* display, Window window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return {};
    std::vector<Window> result(children, children + count);
    if (children != nullptr) XFree(children);
    return result;
}

// Searches the whole tree so that a window manager's frame would not hide it.
std::optional<Window> FindNamed(Display* display, Window window, const std::string& name) {
    // The window itself comes before its children, and each child's whole subtree before the next
    // child, so of several windows with the name the first on that path is taken.
    if (WmName(display, window) == name) return window;
    for (Window child : ChildrenOf(display, window)) {
        if (auto found = FindNamed(display, child, name)) return found;
    }
    return std::nullopt;
}

// Scales a channel of any width to 0 to 255, its highest level giving 255. For mask 0xF800 and
// pixel 0x8000 the shift is 11, the level 16 of 31, and 16 * 255 / 31 gives 131. An empty mask is
// answered first, since the loop would find no set bit in it.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255UL / max);
}

Image ReadImage(Display* display, Window drawable, const Rect& area, const ChannelMasks& masks) {
    XImage* shot = XGetImage(display, drawable, area.x, area.y, static_cast<unsigned>(area.width),
                             static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    // A request the server refuses, as for an area reaching outside the drawable, ends up here as
    // null, because IgnoreXError keeps Xlib from ending the process.
    if (shot == nullptr) throw std::runtime_error("cannot read the screen");
    Image image{area.width, area.height, {}};
    // Row by row from the top, the order in which Image::At looks pixels up.
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            const unsigned long value = XGetPixel(shot, x, y);
            image.pixels.push_back(Rgb{channel(value, masks.red), channel(value, masks.green),
                                       channel(value, masks.blue)});
        }
    }
    XDestroyImage(shot);
    return image;
}

// The nearest of the channel's levels to an 8-bit value, in the channel's place.
unsigned long NearestLevel(std::uint8_t value, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) ++shift;
    const unsigned long max = mask >> shift;
    // Adding 127, half of 255, rounds to the nearest level where plain division would round down.
    // For 128 and mask 0xF800: (128 * 31 + 127) / 255 is 16, placed at bit 11 as 0x8000.
    return ((value * max + 127) / 255) << shift;
}

}  // namespace

bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
bool operator!=(Rgb a, Rgb b) { return !(a == b); }

std::ostream& operator<<(std::ostream& out, Rgb c) {
    // A stream of its own, so that hex and the fill character do not stick to the caller's. The
    // casts to int make the bytes print as numbers, not as characters.
    std::ostringstream text;
    text << std::hex << std::setfill('0') << "rgb(0x" << std::setw(2) << int(c.r) << ", 0x"
         << std::setw(2) << int(c.g) << ", 0x" << std::setw(2) << int(c.b) << ")";
    return out << text.str();
}

bool operator==(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.width << "x" << r.height << " at (" << r.x << ", " << r.y << ")";
}

// x must be below the width: only the combined index is checked, so in an image 10 wide, At(12, 0)
// gives the pixel at (2, 1).
Rgb Image::At(int x, int y) const { return pixels.at(static_cast<size_t>(y * width + x)); }

// Gives the value a grab would read back for a colour drawn on a screen with these masks, so that
// the two can be compared exactly. With 8 bits a channel nothing changes; with 5 bits, 128 goes to
// level 16 and comes back as 131.
Rgb AsShown(Rgb colour, const ChannelMasks& masks) {
    return Rgb{channel(NearestLevel(colour.r, masks.red), masks.red),
               channel(NearestLevel(colour.g, masks.green), masks.green),
               channel(NearestLevel(colour.b, masks.blue), masks.blue)};
}

ExitResult ExitedWith(int code) { return ExitResult{ExitResult::Kind::Exited, code}; }

// The value counts only for an exit or a signal; two timeouts are equal whatever theirs is.
bool operator==(const ExitResult& a, const ExitResult& b) {
    return a.kind == b.kind && (a.kind == ExitResult::Kind::TimedOut || a.value == b.value);
}

std::ostream& operator<<(std::ostream& out, const ExitResult& r) {
    switch (r.kind) {
        case ExitResult::Kind::Exited:
            return out << "exited with code " << r.value;
        case ExitResult::Kind::Signalled:
            return out << "killed by signal " << r.value;
        case ExitResult::Kind::TimedOut:
            break;
    }
    return out << "still running (timed out)";
}

// An unset or empty TEST_OUTPUT_DIR means test-output under the working directory. A directory
// that is already there is no error.
std::string OutputDir() {
    const char* root = std::getenv("TEST_OUTPUT_DIR");
    const std::string dir =
        (fs::path(root && *root ? root : "test-output") / CurrentTestStem()).string();
    fs::create_directories(dir);
    return dir;
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "e2e-XXXXXX").string();
    // mkdtemp writes the chosen letters over the X's in place, so pattern holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw system_error("cannot create temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code given, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

RunningProgram::RunningProgram(const Command& command, const std::string& logStem)
    : stdoutPath_(LogPath(logStem, "stdout")), stderrPath_(LogPath(logStem, "stderr")) {
    const int outFd = OpenLog(stdoutPath_);
    const int errFd = OpenLog(stderrPath_);
    // When spawn throws, the object was never complete and its destructor does not run, so the
    // logs are closed here. After a success the child has its own copies, and these are closed
    // too.
    try {
        pid_ = spawn(command, outFd, errFd);
    } catch (...) {
        close(outFd);
        close(errFd);
        throw;
    }
    close(outFd);
    close(errFd);
}

RunningProgram::~RunningProgram() { Stop(); }

// May be called again after the end: the first result is kept and given at once. It has to be,
// because waitpid can collect a child only once.
ExitResult RunningProgram::WaitExit(milliseconds timeout) {
    PollUntil(timeout, [&] {
        int status = 0;
        if (!result_ && waitpid(pid_, &status, WNOHANG) == pid_) result_ = FromWaitStatus(status);
        return result_.has_value();
    });
    return result_.value_or(ExitResult{});
}

void RunningProgram::SendSignal(int signal) {
    // Once the child is reaped, the system may give its pid to another process, so nothing is sent
    // then. Until that moment the pid stays taken, even if the program has already ended.
    if (!result_) kill(pid_, signal);
}

std::string RunningProgram::StdoutText() const { return ReadFile(stdoutPath_); }
std::string RunningProgram::StderrText() const { return ReadFile(stderrPath_); }

// The zero wait looks once whether the program has ended, so the report tells its state at this
// moment.
std::string RunningProgram::Report() {
    std::ostringstream text;
    text << "program " << WaitExit(milliseconds(0)) << "\nits stdout:\n"
         << StdoutText() << "\nits stderr:\n"
         << StderrText();
    return text.str();
}

// Asks with SIGTERM and waits up to 2 seconds, then uses SIGKILL, which cannot be caught, so the
// last wait needs no timeout. A program already reaped is left alone.
void RunningProgram::Stop() {
    if (result_) return;
    kill(pid_, SIGTERM);
    if (WaitExit(kGracefulStopTimeout).kind != ExitResult::Kind::TimedOut) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

XvfbServer::XvfbServer(std::vector<std::string> extraArgs) {
    // First, because it sets displayName_, which Connect opens.
    StartServer(extraArgs);
    Connect();
}

XvfbServer::~XvfbServer() {
    // This runs before the members are destroyed, so the connection closes while server_ has not
    // yet been stopped. It is null after KillServer.
    if (display_ != nullptr) XCloseDisplay(display_);
}

// Xvfb writes its display number to the -displayfd pipe once it accepts
// connections, which also picks a free display without guessing.
void XvfbServer::StartServer(const std::vector<std::string>& extraArgs) {
    int numberPipe[2];
    if (pipe2(numberPipe, O_CLOEXEC) != 0) throw system_error("cannot create pipe");
    // The write end has to survive the exec into Xvfb. Listing it in the command's passed
    // descriptors only keeps CloseAllBut off it; the close-on-exec flag must be cleared as well.
    fcntl(numberPipe[1], F_SETFD, 0);
    // A later -screen 0 replaces this one.
    Command command{"Xvfb",
                    {"-displayfd", std::to_string(numberPipe[1]), "-screen", "0",
                     "1280x1024x24", "-br", "-nolisten", "tcp"},
                    {},
                    {numberPipe[1]}};
    command.args.insert(command.args.end(), extraArgs.begin(), extraArgs.end());
    try {
        server_ = std::make_unique<RunningProgram>(command, "xvfb");
    } catch (...) {
        close(numberPipe[0]);
        close(numberPipe[1]);
        throw;
    }
    // With this copy closed, Xvfb holds the write end. If it ends early, the read below sees the
    // end of the pipe at once and does not wait out the timeout.
    close(numberPipe[1]);

    std::string number;
    const auto deadline = Clock::now() + kServerStartTimeout;
    char c = 0;
    // The newline marks the number as complete: a lone "1" could still be the start of "12".
    // Running out of time, a failed poll and the pipe's end all lead to the same error, which
    // carries Xvfb's own messages.
    while (number.empty() || number.back() != '\n') {
        const milliseconds left = TimeLeft(deadline);
        pollfd readable{numberPipe[0], POLLIN, 0};
        if (left.count() == 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0 ||
            read(numberPipe[0], &c, 1) != 1) {
            close(numberPipe[0]);
            throw std::runtime_error("Xvfb did not report a display:\n" + server_->StderrText());
        }
        number += c;
    }
    close(numberPipe[0]);
    number.pop_back();
    displayName_ = ":" + number;
}

void XvfbServer::Connect() {
    // The handler holds for every Xlib connection of the process. It is set before the first
    // request, since Xlib's default one ends the process on an error.
    XSetErrorHandler(IgnoreXError);
    PollUntil(kServerStartTimeout, [&] {
        display_ = XOpenDisplay(displayName_.c_str());
        return display_ != nullptr;
    });
    if (display_ == nullptr) {
        throw std::runtime_error("cannot connect to " + displayName_ + ":\n" +
                                 server_->StderrText());
    }
}

void XvfbServer::UseScreen(int screen) {
    XCloseDisplay(display_);
    display_ = nullptr;
    // Any screen number already there is cut off first: ":5" and ":5.1" both become ":5.0" for
    // screen 0. The new name makes that screen the connection's default, so searches and grabs use
    // its root window, and xdotool is given it too.
    displayName_ = displayName_.substr(0, displayName_.find('.')) + "." + std::to_string(screen);
    Connect();
}

void XvfbServer::KillServer() {
    // The connection is closed while the server still lives: Xlib ends the whole process when it
    // finds a connection broken. The null keeps the destructor from closing it again.
    XCloseDisplay(display_);
    display_ = nullptr;
    server_->SendSignal(SIGKILL);
    server_->WaitExit(kGracefulStopTimeout);
}

std::optional<Window> XvfbServer::FindWindow(const std::string& wmName, milliseconds timeout) {
    std::optional<Window> found;
    PollUntil(timeout, [&] {
        found = FindNamed(display_, DefaultRootWindow(display_), wmName);
        return found.has_value();
    });
    return found;
}

bool XvfbServer::WaitViewable(Window window, milliseconds timeout) {
    bool exists = true;
    int map_state = IsUnmapped;
    PollUntil(timeout, [&] {
        XWindowAttributes attributes{};
        exists = XGetWindowAttributes(display_, window, &attributes) != 0;
        map_state = attributes.map_state;
        // A window that has gone ends the wait at once, since it will not become viewable.
        // IsViewable also asks that all the window's ancestors are mapped, not just the window
        // itself.
        return !exists || map_state == IsViewable;
    });
    return exists && map_state == IsViewable;
}

std::optional<Window> XvfbServer::FindViewableWindow(const std::string& wmName,
                                                       milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // A window that vanishes before it is viewable starts a new search for another of that name.
    // Both steps draw on the one deadline, so the rounds together keep to the timeout.
    for (;;) {
        const auto window = FindWindow(wmName, TimeLeft(deadline));
        if (!window) return std::nullopt;
        if (WaitViewable(*window, TimeLeft(deadline))) return window;
        if (Clock::now() >= deadline) return std::nullopt;
    }
}

// A window's own x and y are relative to its parent, which may be a manager's frame, so its corner
// is translated to the root. A client at (4, 20) in a frame at (100, 100) gives (104, 120). The
// size leaves out the window's border.
Rect XvfbServer::ClientRect(Window window) {
    XWindowAttributes attributes{};
    Rect rect;
    Window child = 0;
    if (!XGetWindowAttributes(display_, window, &attributes) ||
        !XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &rect.x,
                               &rect.y, &child)) {
        throw std::runtime_error("window " + std::to_string(window) + " is gone");
    }
    rect.width = attributes.width;
    rect.height = attributes.height;
    return rect;
}

// Climbs from parent to parent until the next one up is the root, which makes the current window
// the outermost. Without a window manager that is usually the window itself.
Rect XvfbServer::OuterRect(Window window) {
    const Window root = DefaultRootWindow(display_);
    for (;;) {
        Window parentRoot = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, window, &parentRoot, &parent, &children, &count)) {
            throw std::runtime_error("window " + std::to_string(window) + " is gone");
        }
        if (children != nullptr) XFree(children);
        if (parent == root) {
            // A frame's own X border is part of it.
            XWindowAttributes attributes{};
            XGetWindowAttributes(display_, window, &attributes);
            const int border = attributes.border_width;
            const Rect inside = ClientRect(window);
            // ClientRect starts inside the border, so the border is added on both sides: with a
            // border of 2, 100x50 at (10, 10) becomes 104x54 at (8, 8).
            return {inside.x - border, inside.y - border, inside.width + 2 * border,
                    inside.height + 2 * border};
        }
        window = parent;
    }
}

Rgb XvfbServer::Pixel(int x, int y) { return Grab(Rect{x, y, 1, 1}).At(0, 0); }

// Gives the last pixel seen, also on a timeout, so the caller has to compare it to learn whether
// the wait succeeded, and can show what was there instead.
template <class Predicate>
Rgb XvfbServer::WaitForPixelWhere(int x, int y, milliseconds timeout, Predicate wanted) {
    Rgb seen;
    PollUntil(timeout, [&] {
        seen = Pixel(x, y);
        return wanted(seen);
    });
    return seen;
}

Rgb XvfbServer::WaitForPixel(int x, int y, Rgb expected, milliseconds timeout) {
    return WaitForPixelWhere(x, y, timeout, [&](Rgb seen) { return seen == expected; });
}

Rgb XvfbServer::WaitForPixelOtherThan(int x, int y, Rgb unwanted, milliseconds timeout) {
    return WaitForPixelWhere(x, y, timeout, [&](Rgb seen) { return seen != unwanted; });
}

// Reads from the root window, so the area is in screen coordinates and shows what is on the
// screen, with one window over another.
Image XvfbServer::Grab(const Rect& area) {
    const Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
    return ReadImage(display_, DefaultRootWindow(display_), area,
                      ChannelMasks{visual->red_mask, visual->green_mask, visual->blue_mask});
}

Image XvfbServer::GrabWindow(Window window) {
    const Rect client = ClientRect(window);
    return GrabWindow(window, Rect{0, 0, client.width, client.height});
}

Image XvfbServer::GrabWindow(Window window, const Rect& area) {
    // The window may have another visual than the root, so its pixels are split by its own masks.
    // The area counts from the window's corner.
    return ReadImage(display_, window, area, MasksOf(window));
}

ChannelMasks XvfbServer::MasksOf(Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) {
        throw std::runtime_error("window " + std::to_string(window) + " is gone");
    }
    const Visual* visual = attributes.visual;
    return ChannelMasks{visual->red_mask, visual->green_mask, visual->blue_mask};
}

int CountOf(const Image& image, Rgb colour) {
    return static_cast<int>(std::count(image.pixels.begin(), image.pixels.end(), colour));
}

Rect BoundsOf(const Image& image, Rgb colour) {
    // Starts outside the image on every side, so the first match sets all four edges and a right
    // edge still at -1 means there was none. Matches at (3, 2) and (5, 7) give 3x6 at (3, 2), both
    // end pixels counted.
    int left = image.width, top = image.height, right = -1, bottom = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.At(x, y) != colour) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

int XvfbServer::Count(const Rect& area, Rgb colour) { return CountOf(Grab(area), colour); }

// One pixel is enough for present; with present false, the wait lasts until not one is left. False
// means the time ran out.
bool XvfbServer::WaitForColour(const Rect& area, Rgb colour, bool present,
                                 milliseconds timeout) {
    return PollUntil(timeout, [&] { return (Count(area, colour) > 0) == present; });
}

std::string XvfbServer::SavePng(const Image& image, const std::string& name) const {
    pixels::Image opaque;
    opaque.width = image.width;
    opaque.height = image.height;
    opaque.pixels.reserve(image.pixels.size());
    // The top byte makes each pixel opaque: (0x12, 0x34, 0x56) becomes 0xFF123456.
    for (Rgb c : image.pixels) opaque.pixels.push_back(0xFF000000u | c.r << 16 | c.g << 8 | c.b);
    return pixels::Save(opaque, name);
}

std::optional<Property> XvfbServer::ReadProperty(Window window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Counted in 32-bit units, so up to 4 MiB are read; the rest of a longer value is left out.
    const long kMaxLongs = 1 << 20;
    // For a property the window does not have, the call itself succeeds and gives type 0, so both
    // are tested.
    if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, kMaxLongs,
                           False, AnyPropertyType, &type, &format, &count, &remaining,
                           &data) != Success ||
        type == 0) {
        if (data) XFree(data);
        return std::nullopt;
    }
    Property property;
    char* typeName = XGetAtomName(display_, type);
    property.type = typeName;
    XFree(typeName);
    property.format = format;
    if (format == 8) property.text.assign(reinterpret_cast<const char*>(data), count);
    if (format == 32) {
        // Xlib hands over 32-bit items as longs, which take 8 bytes each on 64-bit systems, so
        // they may not be read as 32-bit integers. A property of format 16 leaves both text and
        // values unset.
        const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
        property.values.assign(values, values + count);
    }
    XFree(data);
    return property;
}

bool XvfbServer::SupportsCloseRequest(Window window) {
    const Atom deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    Atom* protocols = nullptr;
    int count = 0;
    // Fails for a window without the WM_PROTOCOLS property, which then counts as not supporting
    // the request.
    if (!XGetWMProtocols(display_, window, &protocols, &count)) return false;
    const bool found = std::find(protocols, protocols + count, deleteWindow) != protocols + count;
    XFree(protocols);
    return found;
}

// The receiver and the window the message is about are separate, because requests to a window
// manager go to the root but name another window.
void XvfbServer::SendClientMessage(Window to, long mask, Window about, const char* type,
                                     long first, long second) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = about;
    event.xclient.message_type = XInternAtom(display_, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    // Zero means only that the event could not be encoded. A window that has gone raises an X
    // error instead, which IgnoreXError drops.
    if (!XSendEvent(display_, to, False, mask, &event)) {
        throw std::runtime_error(std::string("cannot send ") + type);
    }
    // XSendEvent only queues the request; this sends it and waits until the server has handled it.
    XSync(display_, False);
}

// What a window manager sends when the user clicks the close button.
void XvfbServer::SendCloseRequest(Window window) {
    const long deleteWindow = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    // With an empty mask the event goes to the client that created the window, whatever events it
    // has selected.
    SendClientMessage(window, NoEventMask, window, "WM_PROTOCOLS", deleteWindow, CurrentTime);
}

// Maps a small window of its own and watches whether it gets a parent other than the root, which
// shows that a manager has framed it. The timeout applies to each of the two waits, so the whole
// may take twice as long.
bool XvfbServer::WaitForFramingManager(milliseconds timeout) {
    const Window root = DefaultRootWindow(display_);
    const Window probe = XCreateSimpleWindow(display_, root, 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(display_, probe);
    XSync(display_, False);
    Window frame = root;
    const bool framed = PollUntil(timeout, [&] {
        Window probeRoot = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, probe, &probeRoot, &frame, &children, &count)) return false;
        if (children != nullptr) XFree(children);
        return frame != root;
    });
    XDestroyWindow(display_, probe);
    XSync(display_, False);
    // Until the manager has let the probe go, it lays out the next window beside it.
    return framed && PollUntil(timeout, [&] {
               // The manager may destroy the frame or only hide it; either ends the wait.
               XWindowAttributes attributes{};
               return !XGetWindowAttributes(display_, frame, &attributes) ||
                      attributes.map_state != IsViewable;
           });
}

// Sent to the root with these masks, the message reaches the window manager, which selects
// SubstructureRedirect there. Closing the window is then up to the manager, unlike with
// SendCloseRequest.
void XvfbServer::AskWindowManagerToClose(Window window) {
    // The second datum says the request comes from a pager or taskbar.
    SendClientMessage(DefaultRootWindow(display_),
                        SubstructureRedirectMask | SubstructureNotifyMask, window,
                        "_NET_CLOSE_WINDOW", CurrentTime, 2);
}

// Returns when xdotool has finished and throws if it fails or takes over 10 seconds. The program
// under test may not have handled the input yet, so callers wait for its effect.
void XvfbServer::Xdotool(const std::vector<std::string>& args) {
    RunTool(Command{"xdotool", args, {{"DISPLAY", displayName_}}}, "xdotool");
}

// Only builds the command; a RunningProgram starts it. An empty device is still passed on, as an
// empty variable that hides any value inherited from the caller's environment.
Command ProgramOn(const XvfbServer& x, const std::string& runtimeDir, const std::string& device) {
    const char* binary = std::getenv("MOUSEPICKING_BINARY");
    if (binary == nullptr) throw std::runtime_error("MOUSEPICKING_BINARY must name the program");
    Command command{binary,
                    {},
                    {{"SDL_VIDEODRIVER", "x11"},
                     {"DISPLAY", x.DisplayName()},
                     {"XDG_RUNTIME_DIR", runtimeDir},
                     {"LP_NUM_THREADS", "2"},
                     {"MOUSEPICKING_DEVICE", device}}};
#ifdef __SANITIZE_ADDRESS__
    // LeakSanitizer cannot look into a library unloaded before the exit, and libGL unloads
    // Mesa's driver when the display closes: what the driver's globals still held would show
    // as leaks. A program that may draw with OpenGL is not checked for leaks here; the software
    // device's runs and the headless tests check the layer's.
    if (device != "software" && (!device.empty() || d3d8::AnyGpuDeviceNode())) {
        // The command's variable replaces the inherited one, so the options already set are copied
        // in. The new one goes last because a later option overrides an earlier one.
        const char* options = std::getenv("ASAN_OPTIONS");
        command.env.push_back(
            {"ASAN_OPTIONS", std::string(options ? options : "") + ":detect_leaks=0"});
    }
#endif
    return command;
}

// Returns only when the manager frames new windows. Its settings are written into runtimeDir,
// which must outlast it and also serves as its home, so that the user's own settings stay out of
// the tests.
std::unique_ptr<RunningProgram> StartWindowManager(XvfbServer& x, const std::string& name,
                                                   const std::string& runtimeDir,
                                                   const std::string& jwmElements) {
    std::vector<std::string> args;
    if (name == "jwm") {
        const std::string config = runtimeDir + "/jwmrc";
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the manager starts.
        std::ofstream(config) << "<?xml version=\"1.0\"?>\n<JWM>" << jwmElements << "</JWM>\n";
        args = {"-f", config};
    } else if (name == "twm") {
        // Its defaults, with the server's own font: twm manages nothing without its fonts.
        const std::string config = runtimeDir + "/twmrc";
        std::ofstream out(config);
        for (const char* font : {"TitleFont", "ResizeFont", "MenuFont", "IconFont",
                                 "IconManagerFont"})
            out << font << " \"fixed\"\n";
        args = {"-f", config};
    } else if (name == "fvwm") {
        args = {"-f", "/dev/null"};
    } else if (name == "herbstluftwm") {
        // An empty autostart of its own: one it cannot run would make it run the system's.
        const std::string autostart = runtimeDir + "/herbstluftwm-autostart";
        std::ofstream(autostart) << "#!/bin/sh\n";
        // The manager executes this file, and a newly written one has no execute permission.
        fs::permissions(autostart, fs::perms::owner_all);
        args = {"--autostart", autostart};
    } else if (name == "fluxbox") {
        // Its style's wallpaper needs a program that Debian's fluxbox does not bring, and it
        // complains in a window over the others.
        fs::create_directories(runtimeDir + "/.fluxbox");
        std::ofstream(runtimeDir + "/.fluxbox/overlay") << "background: none\n";
    }
    const Command command{name,
                          args,
                          {{"DISPLAY", x.DisplayName()},
                           {"XDG_RUNTIME_DIR", runtimeDir},
                           {"HOME", runtimeDir},
                           {"XDG_CONFIG_HOME", runtimeDir + "/config"}}};
    auto manager = std::make_unique<RunningProgram>(command, name);
    // If this throws, the manager is stopped as its pointer goes out of scope.
    if (!x.WaitForFramingManager(kServerStartTimeout)) {
        throw std::runtime_error(name + " did not start:\n" + manager->StderrText());
    }
    return manager;
}

}  // namespace e2e
