// Drives real programs on a private Xvfb server: start the server, launch a
// program, find its window, read the screen and send it input.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using std::chrono::milliseconds;

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};
bool operator==(Rgb a, Rgb b);
bool operator!=(Rgb a, Rgb b);
std::ostream& operator<<(std::ostream& out, Rgb c);
// A 0xRRGGBB colour as the screen shows it.
inline Rgb ShownColour(std::uint32_t rgb) {
    return {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)};
}

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
bool operator==(const Rect& a, const Rect& b);
std::ostream& operator<<(std::ostream& out, const Rect& r);

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // row-major
    Rgb At(int x, int y) const;
};
// How many of the image's pixels have the colour.
int CountOf(const Image& image, Rgb colour);
// The bounding box of the pixels of a colour; empty when there are none.
Rect BoundsOf(const Image& image, Rgb colour);

// Where a true-colour visual keeps each channel of a pixel.
struct ChannelMasks {
    unsigned long red = 0;
    unsigned long green = 0;
    unsigned long blue = 0;
};
// The colour as a window of that visual shows it when the program writes it: each channel
// rounded to the visual's nearest level, read back as GrabWindow reads it.
Rgb AsShown(Rgb colour, const ChannelMasks& masks);

// A window property as the server holds it.
struct Property {
    std::string type;  // its type atom's name
    int format = 0;
    std::string text;                   // format 8
    std::vector<unsigned long> values;  // format 32, as Xlib gives them
};

struct ExitResult {
    enum class Kind { Exited, Signalled, TimedOut };
    Kind kind = Kind::TimedOut;
    int value = 0;  // exit code or signal number
};
ExitResult ExitedWith(int code);
bool operator==(const ExitResult& a, const ExitResult& b);
std::ostream& operator<<(std::ostream& out, const ExitResult& r);

// A program started as from a terminal: with its standard streams, and of the other descriptors
// open here only those in `passed`. Whatever else the test runner left open (CTest's log) is
// closed.
struct Command {
    std::string program;  // looked up in PATH unless it contains '/'
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // added or overriding
    std::vector<int> passed = {};
};

// The running test's own folder of logs and screenshots, TEST_OUTPUT_DIR/<Suite>.<Test>
// (CTest sets TEST_OUTPUT_DIR under the build tree; by hand, test-output/ below the current
// folder); created on demand.
std::string OutputDir();

// A fresh directory, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A child process with stdout and stderr captured to
// OutputDir()/<logStem>.stdout and .stderr; killed on destruction.
class RunningProgram {
public:
    RunningProgram(const Command& command, const std::string& logStem);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    ExitResult WaitExit(milliseconds timeout);
    void SendSignal(int signal);
    pid_t Pid() const { return pid_; }
    bool Running() { return WaitExit(milliseconds(0)).kind == ExitResult::Kind::TimedOut; }
    std::string StdoutText() const;
    std::string StderrText() const;
    // How it ended (or that it still runs) and its output, for a failure message.
    std::string Report();

private:
    void Stop();

    std::string stdoutPath_;
    std::string stderrPath_;
    pid_t pid_ = -1;
    std::optional<ExitResult> result_;
};

// An Xvfb server on a free display with a black root window and one open
// client connection; its output goes to OutputDir()/xvfb.stdout and .stderr.
// Its one screen is 1280x1024x24 unless the extra arguments give another
// (-screen 0 1024x768x8) or take something away (-extension GLX).
class XvfbServer {
public:
    explicit XvfbServer(std::vector<std::string> extraArgs = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& DisplayName() const { return displayName_; }
    // Makes the screen the one DisplayName() names (":N.S") and this side's connection reads;
    // the server must have been started with it (-screen 1 1280x1024x24).
    void UseScreen(int screen);
    Display* XDisplay() const { return display_; }
    // Kills the server with SIGKILL, as a crash would, and waits until it is gone. This
    // side's connection is closed first: Xlib would report it lost and end the test; nothing
    // else here may be used afterwards.
    void KillServer();

    std::optional<Window> FindWindow(const std::string& wmName, milliseconds timeout);
    // False at once if the window is destroyed meanwhile.
    bool WaitViewable(Window window, milliseconds timeout);
    // Skips windows destroyed before being shown, as SDL does when it
    // recreates a window for a renderer.
    std::optional<Window> FindViewableWindow(const std::string& wmName, milliseconds timeout);
    Rect ClientRect(Window window);
    // The rectangle of the top-level window holding it, with its X border: a window
    // manager's frame, or the window itself when nothing frames it.
    Rect OuterRect(Window window);

    Rgb Pixel(int x, int y);
    // Both return the last colour read.
    Rgb WaitForPixel(int x, int y, Rgb expected, milliseconds timeout);
    Rgb WaitForPixelOtherThan(int x, int y, Rgb unwanted, milliseconds timeout);
    Image Grab(const Rect& area);
    int Count(const Rect& area, Rgb colour);
    // Waits until the colour shows in the area (present) or has gone from it; false if it
    // does not in time.
    bool WaitForColour(const Rect& area, Rgb colour, bool present, milliseconds timeout);
    // The window's own pixels read through its visual, which on a depth-8 screen is not the
    // root's: the whole client area, or part of it in client coordinates.
    Image GrabWindow(Window window);
    Image GrabWindow(Window window, const Rect& area);
    ChannelMasks MasksOf(Window window);
    // The window's property of that name, whole; none when it is not set.
    std::optional<Property> ReadProperty(Window window, const char* name);
    // Writes OutputDir()/<name>.png and returns its path, or why it could not.
    std::string SavePng(const Image& image, const std::string& name) const;

    bool SupportsCloseRequest(Window window);
    void SendCloseRequest(Window window);
    // True once a window manager frames windows: a test window mapped to find out has been
    // put into a frame (every manager started here reparents).
    bool WaitForFramingManager(milliseconds timeout);
    // Asks the window manager to close the window, as a taskbar or the close button does.
    void AskWindowManagerToClose(Window window);
    void Xdotool(const std::vector<std::string>& args);

private:
    void StartServer(const std::vector<std::string>& extraArgs);
    void Connect();
    // A 32-bit client message about `about`, sent to `to` with the event mask.
    void SendClientMessage(Window to, long mask, Window about, const char* type, long first,
                             long second);
    template <class Predicate>
    Rgb WaitForPixelWhere(int x, int y, milliseconds timeout, Predicate wanted);

    std::unique_ptr<RunningProgram> server_;
    std::string displayName_;
    Display* display_ = nullptr;
};

// The command that runs the program under test (MOUSEPICKING_BINARY) on the server, on the
// named 3D device (empty: its own choice), with its runtime files in runtimeDir.
Command ProgramOn(const XvfbServer& x, const std::string& runtimeDir, const std::string& device);

// Starts one of Debian's window managers on the server, by its command's name (jwm, twm,
// fluxbox, fvwm, awesome, herbstluftwm), and returns once it frames windows. jwm puts the
// given elements inside its configuration's root (a tray, say); the others take none.
// runtimeDir is its home, where it keeps what it writes. twm, fvwm and herbstluftwm run with
// their built-in defaults, since Debian's configurations get in the way: twm's decorates
// transient windows, fvwm's shows a banner over the windows for the first seconds, and
// herbstluftwm's keeps changing the layout for a while after the manager has started.
// fluxbox sets no wallpaper.
std::unique_ptr<RunningProgram> StartWindowManager(XvfbServer& x, const std::string& name,
                                                   const std::string& runtimeDir,
                                                   const std::string& jwmElements = "");

}  // namespace e2e
