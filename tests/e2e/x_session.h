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
inline Rgb on_screen(std::uint32_t rgb) {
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
    Rgb at(int x, int y) const;
};

// Where a true-colour visual keeps each channel of a pixel.
struct ChannelMasks {
    unsigned long red = 0;
    unsigned long green = 0;
    unsigned long blue = 0;
};
// The colour as a window of that visual shows it when the program writes it: each channel
// rounded to the visual's nearest level, read back as grab() reads it.
Rgb as_shown(Rgb colour, const ChannelMasks& masks);

struct ExitResult {
    enum class Kind { exited, signalled, timed_out };
    Kind kind = Kind::timed_out;
    int value = 0;  // exit code or signal number
};
ExitResult exited_with(int code);
bool operator==(const ExitResult& a, const ExitResult& b);
std::ostream& operator<<(std::ostream& out, const ExitResult& r);

struct Command {
    std::string program;  // looked up in PATH unless it contains '/'
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // added or overriding
};

// The running test's own folder of logs and screenshots, TEST_OUTPUT_DIR/<Suite>.<Test>
// (CTest sets TEST_OUTPUT_DIR under the build tree; by hand, test-output/ below the current
// folder); created on demand.
std::string output_dir();

// Whether the machine has a GPU device node, on which the program may choose OpenGL.
bool has_gpu_device_node();

// A fresh directory, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A child process with stdout and stderr captured to
// output_dir()/<log_stem>.stdout and .stderr; killed on destruction.
class RunningProgram {
public:
    RunningProgram(const Command& command, const std::string& log_stem);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    ExitResult wait_exit(milliseconds timeout);
    void send_signal(int signal);
    pid_t pid() const { return pid_; }
    bool running() { return wait_exit(milliseconds(0)).kind == ExitResult::Kind::timed_out; }
    std::string stdout_text() const;
    std::string stderr_text() const;
    // How it ended (or that it still runs) and its output, for a failure message.
    std::string report();

private:
    void stop();

    std::string stdout_path_;
    std::string stderr_path_;
    pid_t pid_ = -1;
    std::optional<ExitResult> result_;
};

// An Xvfb server on a free display with a black root window and one open
// client connection; its output goes to output_dir()/xvfb.stdout and .stderr.
// Its one screen is 1280x1024x24 unless the extra arguments give another
// (-screen 0 1024x768x8) or take something away (-extension GLX).
class XvfbServer {
public:
    explicit XvfbServer(std::vector<std::string> extra_args = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display_name() const { return display_name_; }
    Display* display() const { return display_; }
    // Kills the server with SIGKILL, as a crash would, and waits until it is gone. This
    // side's connection is closed first: Xlib would report it lost and end the test; nothing
    // else here may be used afterwards.
    void kill_server();

    std::optional<Window> find_window(const std::string& wm_name, milliseconds timeout);
    // False at once if the window is destroyed meanwhile.
    bool wait_viewable(Window window, milliseconds timeout);
    // Skips windows destroyed before being shown, as SDL does when it
    // recreates a window for a renderer.
    std::optional<Window> find_viewable_window(const std::string& wm_name, milliseconds timeout);
    Rect client_rect(Window window);
    // The rectangle of the top-level window holding it: a window manager's frame, or the
    // window itself when nothing frames it.
    Rect outer_rect(Window window);

    Rgb pixel(int x, int y);
    // Both return the last colour read.
    Rgb wait_for_pixel(int x, int y, Rgb expected, milliseconds timeout);
    Rgb wait_for_pixel_other_than(int x, int y, Rgb unwanted, milliseconds timeout);
    Image grab(const Rect& area);
    int count(const Rect& area, Rgb colour);
    // Waits until the colour shows in the area (present) or has gone from it; false if it
    // does not in time.
    bool wait_for_colour(const Rect& area, Rgb colour, bool present, milliseconds timeout);
    // The window's own pixels read through its visual, which on a depth-8 screen is not the
    // root's: the whole client area, or part of it in client coordinates.
    Image grab_window(Window window);
    Image grab_window(Window window, const Rect& area);
    ChannelMasks masks_of(Window window);
    // Writes output_dir()/<name>.png and returns its path.
    std::string save_png(const Image& image, const std::string& name) const;

    bool supports_close_request(Window window);
    void send_close_request(Window window);
    // True once a window manager has announced itself on the root window.
    bool wait_for_window_manager(milliseconds timeout);
    // Asks the window manager to close the window, as a taskbar or the close button does.
    void ask_window_manager_to_close(Window window);
    void xdotool(const std::vector<std::string>& args);

private:
    void start_server(const std::vector<std::string>& extra_args);
    void connect();
    // A 32-bit client message about `about`, sent to `to` with the event mask.
    void send_client_message(Window to, long mask, Window about, const char* type, long first,
                             long second);
    template <class Predicate>
    Rgb wait_for_pixel_where(int x, int y, milliseconds timeout, Predicate wanted);

    std::unique_ptr<RunningProgram> server_;
    std::string display_name_;
    Display* display_ = nullptr;
};

// The program under test (MOUSEPICKING_BINARY) on the server, on the named 3D device (empty:
// its own choice), with its runtime files in runtime_dir.
Command program_on(const XvfbServer& x, const std::string& runtime_dir, const std::string& device);

// jwm with its default configuration on the server, once it has announced itself.
std::unique_ptr<RunningProgram> start_jwm(XvfbServer& x, const std::string& runtime_dir);

}  // namespace e2e
