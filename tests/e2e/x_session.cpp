// Before Xlib, whose None macro breaks GoogleTest's headers.
#include "test_stem.h"
#include "x_session.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <glob.h>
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

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const milliseconds kPollInterval(10);
const milliseconds kServerStartTimeout(10000);
const milliseconds kToolTimeout(10000);
const milliseconds kGracefulStopTimeout(2000);

milliseconds time_left(Clock::time_point deadline) {
    return std::max(milliseconds(0),
                    std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

template <class Predicate>
bool poll_until(milliseconds timeout, Predicate done) {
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

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string log_path(const std::string& stem, const std::string& stream) {
    return output_dir() + "/" + stem + "." + stream;
}

int open_log(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw system_error("cannot create " + path);
    return fd;
}

std::vector<std::string> merged_environment(const Command& command) {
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

std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Runs in the forked child. A failed exec reports its errno through the
// close-on-exec pipe, which a successful one closes unwritten.
[[noreturn]] void exec_child(char* const* argv, char* const* envp, int out_fd, int err_fd,
                             int null_fd, int report_fd) {
    if (dup2(null_fd, STDIN_FILENO) >= 0 && dup2(out_fd, STDOUT_FILENO) >= 0 &&
        dup2(err_fd, STDERR_FILENO) >= 0) {
        execvpe(argv[0], argv, envp);
    }
    const int error = errno;
    (void)!write(report_fd, &error, sizeof error);
    _exit(127);
}

pid_t spawn(const Command& command, int out_fd, int err_fd) {
    std::vector<std::string> argv_strings{command.program};
    argv_strings.insert(argv_strings.end(), command.args.begin(), command.args.end());
    std::vector<std::string> env_strings = merged_environment(command);
    std::vector<char*> argv = c_strings(argv_strings);
    std::vector<char*> envp = c_strings(env_strings);

    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) throw system_error("cannot open /dev/null");
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(null_fd);
        throw system_error("cannot create pipe");
    }
    const pid_t pid = fork();
    if (pid == 0) exec_child(argv.data(), envp.data(), out_fd, err_fd, null_fd, report[1]);
    const int fork_error = errno;
    close(null_fd);
    close(report[1]);
    int exec_error = 0;
    const ssize_t got = pid < 0 ? 0 : read(report[0], &exec_error, sizeof exec_error);
    close(report[0]);
    if (pid < 0) {
        errno = fork_error;
        throw system_error("cannot fork");
    }
    if (got > 0) {
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("cannot run " + command.program + ": " +
                                 std::strerror(exec_error));
    }
    return pid;
}

ExitResult from_wait_status(int status) {
    if (WIFSIGNALED(status)) return ExitResult{ExitResult::Kind::signalled, WTERMSIG(status)};
    return exited_with(WEXITSTATUS(status));
}

// Runs a helper tool to completion; its logs are kept only if it fails.
void run_tool(const Command& command, const std::string& log_stem) {
    ExitResult result;
    std::string errors;
    {
        RunningProgram tool(command, log_stem);
        result = tool.wait_exit(kToolTimeout);
        errors = tool.stderr_text();
    }
    if (!(result == exited_with(0))) {
        std::ostringstream message;
        message << command.program << " " << result << ":\n" << errors;
        throw std::runtime_error(message.str());
    }
    fs::remove(log_path(log_stem, "stdout"));
    fs::remove(log_path(log_stem, "stderr"));
}

// Windows may vanish while being inspected; failed requests then report
// failure through their return values instead of ending the process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

std::string wm_name(Display* display, Window window) {
    XTextProperty property{};
    if (!XGetWMName(display, window, &property) || property.value == nullptr) return {};
    std::string name(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
    return name;
}

std::vector<Window> children_of(Display* display, Window window) {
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
std::optional<Window> find_named(Display* display, Window window, const std::string& name) {
    if (wm_name(display, window) == name) return window;
    for (Window child : children_of(display, window)) {
        if (auto found = find_named(display, child, name)) return found;
    }
    return std::nullopt;
}

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255UL / max);
}

Image read_image(Display* display, Window drawable, const Rect& area, const ChannelMasks& masks) {
    XImage* shot = XGetImage(display, drawable, area.x, area.y, static_cast<unsigned>(area.width),
                             static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (shot == nullptr) throw std::runtime_error("cannot read the screen");
    Image image{area.width, area.height, {}};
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
unsigned long nearest_level(std::uint8_t value, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) ++shift;
    const unsigned long max = mask >> shift;
    return ((value * max + 127) / 255) << shift;
}

void write_ppm(const Image& image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (Rgb c : image.pixels) out << c.r << c.g << c.b;
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
bool operator!=(Rgb a, Rgb b) { return !(a == b); }

std::ostream& operator<<(std::ostream& out, Rgb c) {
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

Rgb Image::at(int x, int y) const { return pixels.at(static_cast<size_t>(y * width + x)); }

Rgb as_shown(Rgb colour, const ChannelMasks& masks) {
    return Rgb{channel(nearest_level(colour.r, masks.red), masks.red),
               channel(nearest_level(colour.g, masks.green), masks.green),
               channel(nearest_level(colour.b, masks.blue), masks.blue)};
}

ExitResult exited_with(int code) { return ExitResult{ExitResult::Kind::exited, code}; }

bool operator==(const ExitResult& a, const ExitResult& b) {
    return a.kind == b.kind && (a.kind == ExitResult::Kind::timed_out || a.value == b.value);
}

std::ostream& operator<<(std::ostream& out, const ExitResult& r) {
    switch (r.kind) {
        case ExitResult::Kind::exited:
            return out << "exited with code " << r.value;
        case ExitResult::Kind::signalled:
            return out << "killed by signal " << r.value;
        case ExitResult::Kind::timed_out:
            break;
    }
    return out << "still running (timed out)";
}

std::string output_dir() {
    const char* root = std::getenv("TEST_OUTPUT_DIR");
    const std::string dir =
        (fs::path(root && *root ? root : "test-output") / current_test_stem()).string();
    fs::create_directories(dir);
    return dir;
}

bool has_gpu_device_node() {
    for (const char* pattern : {"/dev/dri/renderD*", "/dev/nvidia[0-9]*"}) {
        glob_t nodes{};
        const bool found = glob(pattern, 0, nullptr, &nodes) == 0;
        globfree(&nodes);
        if (found) return true;
    }
    return false;
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw system_error("cannot create temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

RunningProgram::RunningProgram(const Command& command, const std::string& log_stem)
    : stdout_path_(log_path(log_stem, "stdout")), stderr_path_(log_path(log_stem, "stderr")) {
    const int out_fd = open_log(stdout_path_);
    const int err_fd = open_log(stderr_path_);
    try {
        pid_ = spawn(command, out_fd, err_fd);
    } catch (...) {
        close(out_fd);
        close(err_fd);
        throw;
    }
    close(out_fd);
    close(err_fd);
}

RunningProgram::~RunningProgram() { stop(); }

ExitResult RunningProgram::wait_exit(milliseconds timeout) {
    poll_until(timeout, [&] {
        int status = 0;
        if (!result_ && waitpid(pid_, &status, WNOHANG) == pid_) result_ = from_wait_status(status);
        return result_.has_value();
    });
    return result_.value_or(ExitResult{});
}

void RunningProgram::send_signal(int signal) {
    if (!result_) kill(pid_, signal);
}

std::string RunningProgram::stdout_text() const { return read_file(stdout_path_); }
std::string RunningProgram::stderr_text() const { return read_file(stderr_path_); }

std::string RunningProgram::report() {
    std::ostringstream text;
    text << "program " << wait_exit(milliseconds(0)) << "\nits stdout:\n"
         << stdout_text() << "\nits stderr:\n"
         << stderr_text();
    return text.str();
}

void RunningProgram::stop() {
    if (result_) return;
    kill(pid_, SIGTERM);
    if (wait_exit(kGracefulStopTimeout).kind != ExitResult::Kind::timed_out) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

XvfbServer::XvfbServer(std::vector<std::string> extra_args) {
    start_server(extra_args);
    connect();
}

XvfbServer::~XvfbServer() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

// Xvfb writes its display number to the -displayfd pipe once it accepts
// connections, which also picks a free display without guessing.
void XvfbServer::start_server(const std::vector<std::string>& extra_args) {
    int number_pipe[2];
    if (pipe2(number_pipe, O_CLOEXEC) != 0) throw system_error("cannot create pipe");
    fcntl(number_pipe[1], F_SETFD, 0);
    // A later -screen 0 replaces this one.
    Command command{"Xvfb",
                    {"-displayfd", std::to_string(number_pipe[1]), "-screen", "0",
                     "1280x1024x24", "-br", "-nolisten", "tcp"},
                    {}};
    command.args.insert(command.args.end(), extra_args.begin(), extra_args.end());
    try {
        server_ = std::make_unique<RunningProgram>(command, "xvfb");
    } catch (...) {
        close(number_pipe[0]);
        close(number_pipe[1]);
        throw;
    }
    close(number_pipe[1]);

    std::string number;
    const auto deadline = Clock::now() + kServerStartTimeout;
    char c = 0;
    while (number.empty() || number.back() != '\n') {
        const milliseconds left = time_left(deadline);
        pollfd readable{number_pipe[0], POLLIN, 0};
        if (left.count() == 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0 ||
            read(number_pipe[0], &c, 1) != 1) {
            close(number_pipe[0]);
            throw std::runtime_error("Xvfb did not report a display:\n" + server_->stderr_text());
        }
        number += c;
    }
    close(number_pipe[0]);
    number.pop_back();
    display_name_ = ":" + number;
}

void XvfbServer::connect() {
    XSetErrorHandler(ignore_x_error);
    poll_until(kServerStartTimeout, [&] {
        display_ = XOpenDisplay(display_name_.c_str());
        return display_ != nullptr;
    });
    if (display_ == nullptr) {
        throw std::runtime_error("cannot connect to " + display_name_ + ":\n" +
                                 server_->stderr_text());
    }
}

void XvfbServer::kill_server() {
    XCloseDisplay(display_);
    display_ = nullptr;
    server_->send_signal(SIGKILL);
    server_->wait_exit(kGracefulStopTimeout);
}

std::optional<Window> XvfbServer::find_window(const std::string& wm_name, milliseconds timeout) {
    std::optional<Window> found;
    poll_until(timeout, [&] {
        found = find_named(display_, DefaultRootWindow(display_), wm_name);
        return found.has_value();
    });
    return found;
}

bool XvfbServer::wait_viewable(Window window, milliseconds timeout) {
    bool exists = true;
    int map_state = IsUnmapped;
    poll_until(timeout, [&] {
        XWindowAttributes attributes{};
        exists = XGetWindowAttributes(display_, window, &attributes) != 0;
        map_state = attributes.map_state;
        return !exists || map_state == IsViewable;
    });
    return exists && map_state == IsViewable;
}

std::optional<Window> XvfbServer::find_viewable_window(const std::string& wm_name,
                                                       milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto window = find_window(wm_name, time_left(deadline));
        if (!window) return std::nullopt;
        if (wait_viewable(*window, time_left(deadline))) return window;
        if (Clock::now() >= deadline) return std::nullopt;
    }
}

Rect XvfbServer::client_rect(Window window) {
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

Rect XvfbServer::outer_rect(Window window) {
    const Window root = DefaultRootWindow(display_);
    for (;;) {
        Window parent_root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, window, &parent_root, &parent, &children, &count)) {
            throw std::runtime_error("window " + std::to_string(window) + " is gone");
        }
        if (children != nullptr) XFree(children);
        if (parent == root) return client_rect(window);
        window = parent;
    }
}

Rgb XvfbServer::pixel(int x, int y) { return grab(Rect{x, y, 1, 1}).at(0, 0); }

template <class Predicate>
Rgb XvfbServer::wait_for_pixel_where(int x, int y, milliseconds timeout, Predicate wanted) {
    Rgb seen;
    poll_until(timeout, [&] {
        seen = pixel(x, y);
        return wanted(seen);
    });
    return seen;
}

Rgb XvfbServer::wait_for_pixel(int x, int y, Rgb expected, milliseconds timeout) {
    return wait_for_pixel_where(x, y, timeout, [&](Rgb seen) { return seen == expected; });
}

Rgb XvfbServer::wait_for_pixel_other_than(int x, int y, Rgb unwanted, milliseconds timeout) {
    return wait_for_pixel_where(x, y, timeout, [&](Rgb seen) { return seen != unwanted; });
}

Image XvfbServer::grab(const Rect& area) {
    const Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
    return read_image(display_, DefaultRootWindow(display_), area,
                      ChannelMasks{visual->red_mask, visual->green_mask, visual->blue_mask});
}

Image XvfbServer::grab_window(Window window) {
    const Rect client = client_rect(window);
    return grab_window(window, Rect{0, 0, client.width, client.height});
}

Image XvfbServer::grab_window(Window window, const Rect& area) {
    return read_image(display_, window, area, masks_of(window));
}

ChannelMasks XvfbServer::masks_of(Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) {
        throw std::runtime_error("window " + std::to_string(window) + " is gone");
    }
    const Visual* visual = attributes.visual;
    return ChannelMasks{visual->red_mask, visual->green_mask, visual->blue_mask};
}

int XvfbServer::count(const Rect& area, Rgb colour) {
    const Image image = grab(area);
    return static_cast<int>(std::count(image.pixels.begin(), image.pixels.end(), colour));
}

bool XvfbServer::wait_for_colour(const Rect& area, Rgb colour, bool present,
                                 milliseconds timeout) {
    return poll_until(timeout, [&] { return (count(area, colour) > 0) == present; });
}

std::string XvfbServer::save_png(const Image& image, const std::string& name) const {
    const std::string base = output_dir() + "/" + name;
    write_ppm(image, base + ".ppm");
    run_tool(Command{"convert", {base + ".ppm", base + ".png"}, {}}, name + ".convert");
    fs::remove(base + ".ppm");
    return base + ".png";
}

bool XvfbServer::supports_close_request(Window window) {
    const Atom delete_window = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    Atom* protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display_, window, &protocols, &count)) return false;
    const bool found = std::find(protocols, protocols + count, delete_window) != protocols + count;
    XFree(protocols);
    return found;
}

void XvfbServer::send_client_message(Window to, long mask, Window about, const char* type,
                                     long first, long second) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = about;
    event.xclient.message_type = XInternAtom(display_, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    if (!XSendEvent(display_, to, False, mask, &event)) {
        throw std::runtime_error(std::string("cannot send ") + type);
    }
    XSync(display_, False);
}

// What a window manager sends when the user clicks the close button.
void XvfbServer::send_close_request(Window window) {
    const long delete_window = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    send_client_message(window, NoEventMask, window, "WM_PROTOCOLS", delete_window, CurrentTime);
}

bool XvfbServer::wait_for_window_manager(milliseconds timeout) {
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    return poll_until(timeout, [&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1,
                                              False, AnyPropertyType, &type, &format, &count,
                                              &remaining, &data) == Success &&
                           count == 1;
        if (data) XFree(data);
        return found;
    });
}

void XvfbServer::ask_window_manager_to_close(Window window) {
    // The second datum says the request comes from a pager or taskbar.
    send_client_message(DefaultRootWindow(display_),
                        SubstructureRedirectMask | SubstructureNotifyMask, window,
                        "_NET_CLOSE_WINDOW", CurrentTime, 2);
}

void XvfbServer::xdotool(const std::vector<std::string>& args) {
    run_tool(Command{"xdotool", args, {{"DISPLAY", display_name_}}}, "xdotool");
}

Command program_on(const XvfbServer& x, const std::string& runtime_dir, const std::string& device) {
    const char* binary = std::getenv("MOUSEPICKING_BINARY");
    if (binary == nullptr) throw std::runtime_error("MOUSEPICKING_BINARY must name the program");
    return Command{binary,
                   {},
                   {{"SDL_VIDEODRIVER", "x11"},
                    {"DISPLAY", x.display_name()},
                    {"XDG_RUNTIME_DIR", runtime_dir},
                    {"LP_NUM_THREADS", "2"},
                    {"MOUSEPICKING_DEVICE", device}}};
}

std::unique_ptr<RunningProgram> start_jwm(XvfbServer& x, const std::string& runtime_dir) {
    const std::string config = runtime_dir + "/jwmrc";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<JWM></JWM>\n";
    const Command command{
        "jwm", {"-f", config}, {{"DISPLAY", x.display_name()}, {"XDG_RUNTIME_DIR", runtime_dir}}};
    auto jwm = std::make_unique<RunningProgram>(command, "jwm");
    if (!x.wait_for_window_manager(kServerStartTimeout)) {
        throw std::runtime_error("jwm did not start:\n" + jwm->stderr_text());
    }
    return jwm;
}

}  // namespace e2e
