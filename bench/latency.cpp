// Pointer-to-pixel latency of the real program, seen from outside as its user sees it. A trial
// moves the pointer onto sphere A (or to a point on no sphere). It ends when the X server
// reports (a DAMAGE notification) the first change after which the window shows the sphere
// lit (or unlit). The same is measured for a floor (latency_floor: the same host and device
// presenting only a square whose colour follows the pointer). Then it counts the frames each
// presents per second while the pointer moves without pause, as the X server sees them
// (changes to the window), not as loop passes.
// It runs on an Xvfb of its own with no window manager, or on the one --display names. It
// measures each device of the build, at the 600 x 600 client area the program opens with and
// resized to 1000 x 750 (the back buffer stretched onto it). Each round starts every row
// afresh in turn, so the machine's noise spreads over all of them. It checks that every run
// is on the device asked for. Not a test: it asserts nothing.
//   latency [--rounds=N] [--trials=N] [--seconds=S] [--display=:N]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/latency_floor.h"
#include "tests/support/scene.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using Microseconds = std::chrono::duration<double, std::micro>;

Clock::duration Lasting(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
}

const double kStartUpSeconds = 10.0;  // to the window's first frame
const double kFrameSeconds = 2.0;     // to a frame that shows where the pointer went
const int kWarmUpTrials = 10;         // after each start, not counted
const double kSettleSeconds = 0.1;    // of motion before presents are counted
const int kPatchSize = 32;            // the square of the window read round its centre
// Trials are spaced at random so that they fall at every phase of a frame. The seed is fixed,
// so every run has the same spacing.
const double kShortestGapMs = 4.0;
const double kLongestGapMs = 12.0;
const unsigned kSeed = 1;

struct Options {
    int rounds = 4;
    int trials = 160;
    double seconds = 1.0;  // of continuous motion, for each row and round
    std::string display;   // empty: an Xvfb of our own
};

struct Size {
    int width, height;
};
const Size kClientSizes[] = {{scene::kClientSize, scene::kClientSize}, {1000, 750}};

// What a run starts and the colours it draws: the sphere's, or the floor square's.
struct Target {
    std::string binary;
    uint32_t lit, unlit;
};

// The processes this run started; they are stopped however it ends.
pid_t g_child = -1;
pid_t g_server = -1;
FILE* g_childErrors = nullptr;
std::string g_launched;  // what runs, for a failure: "mousepicking on opengl at 600 x 600"

std::string Contents(FILE* file) {
    std::string text;
    if (!file) return text;
    std::fflush(file);
    std::rewind(file);
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, read);
    return text;
}

// Asks the process to end (SDL turns SIGTERM into a quit), and kills it if it does not.
void Stop(pid_t* pid) {
    if (*pid <= 0) return;
    kill(*pid, SIGTERM);
    const Clock::time_point deadline = Clock::now() + Lasting(2.0);
    while (waitpid(*pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(*pid, SIGKILL);
            waitpid(*pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    *pid = -1;
}

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "latency: %s%s\n", g_launched.c_str(), message.c_str());
    const std::string said = Contents(g_childErrors);
    if (!said.empty()) std::fprintf(stderr, "its standard error:\n%s", said.c_str());
    Stop(&g_child);
    Stop(&g_server);
    std::exit(1);
}

int FailOnXError(Display* display, XErrorEvent* error) {
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    Fail(std::string("X error: ") + text);
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The build's folder, which holds this binary, the program and its floor.
std::string OwnDirectory() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length == sizeof path) Fail("cannot find its own binary");
    const std::string self(path, static_cast<size_t>(length));
    return self.substr(0, self.rfind('/'));
}

// The build's devices, as scripts read them.
std::vector<std::string> Devices(const std::string& build) {
    std::ifstream file(build + "/devices.txt");
    std::vector<std::string> devices;
    std::string device;
    while (file >> device) devices.push_back(device);
    if (devices.empty()) Fail("no devices in " + build + "/devices.txt");
    return devices;
}

std::string StartXvfb() {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) Fail("no pipe for Xvfb");
    g_server = fork();
    if (g_server == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        const std::string fd = std::to_string(pipeEnds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string number;
    char c = 0;
    while (read(pipeEnds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipeEnds[0]);
    if (number.empty()) Fail("Xvfb did not start");
    return ":" + number;
}

// Starts the program or its floor on the device, on the display DISPLAY names. Its standard
// error is kept: it names the device taken, and it is shown on a failure.
void Launch(const Target& target, const std::string& device) {
    g_childErrors = std::tmpfile();
    if (!g_childErrors) Fail("no file for the program's standard error");
    setenv("MOUSEPICKING_DEVICE", device.c_str(), 1);
    g_child = fork();
    if (g_child == 0) {
        dup2(fileno(g_childErrors), STDERR_FILENO);
        execl(target.binary.c_str(), target.binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
}

void EndLaunched() {
    Stop(&g_child);
    if (g_childErrors) std::fclose(g_childErrors);
    g_childErrors = nullptr;
    g_launched.clear();
}

// The program says which device it took when the setting chose it.
void CheckDevice(const std::string& device) {
    const std::string said = Contents(g_childErrors);
    if (said.find("3D device: " + device + " (set by MOUSEPICKING_DEVICE)") == std::string::npos)
        Fail("asked for the " + device + " device, the program did not take it");
}

bool IsViewableWindowOf(Display* display, Window window, pid_t pid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &value) != Success)
        return false;
    const bool ours = value && count == 1 && format == 32 &&
                      *reinterpret_cast<unsigned long*>(value) == static_cast<unsigned long>(pid);
    if (value) XFree(value);
    XWindowAttributes attributes;
    return ours && XGetWindowAttributes(display, window, &attributes) &&
           attributes.map_state == IsViewable;
}

// The launched process's window, once shown. SDL may make and drop windows while it starts:
// those gone before they are asked about are skipped.
Window WindowOfLaunched(Display* display) {
    const Clock::time_point deadline = Clock::now() + Lasting(kStartUpSeconds);
    while (Clock::now() < deadline) {
        if (waitpid(g_child, nullptr, WNOHANG) != 0) {
            g_child = -1;
            Fail("the program ended before it showed a window");
        }
        XSetErrorHandler(IgnoreXError);
        Window root = 0, parent = 0, *children = nullptr, found = 0;
        unsigned int count = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i)
                if (IsViewableWindowOf(display, children[i], g_child)) found = children[i];
            if (children) XFree(children);
        }
        XSync(display, False);
        XSetErrorHandler(FailOnXError);
        if (found) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Fail("the program showed no window");
}

// Within 16 levels per channel, which takes in every shade of the floor's square.
bool Near(uint32_t shown, uint32_t colour) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int difference = static_cast<int>((shown >> shift) & 0xFF) -
                               static_cast<int>((colour >> shift) & 0xFF);
        if (std::abs(difference) > latency_floor::kShadeMask + 1) return false;
    }
    return true;
}

struct Point {
    int x, y;
};

enum class Shows { Lit, Unlit, Neither };

// One run of the program or its floor: it watches the window through the DAMAGE extension and
// moves the pointer over it.
class Watch {
public:
    Watch(Display* display, int damageEvent, Window window, const Target& target, Size client)
        : display_(display), damageEvent_(damageEvent), window_(window), target_(target),
          centre_(CentreOf(client)), off_(OffEverySphere(client)),
          damage_(XDamageCreate(display, window, XDamageReportNonEmpty)) {
        CheckTrueColour();
    }
    // Runs before the window goes, which would take the damage object with it.
    ~Watch() {
        XDamageDestroy(display_, damage_);
        XSync(display_, False);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Waits, without moving the pointer, until the window shows the sphere as expected.
    void WaitFor(Shows expected, double timeoutSeconds) {
        const Clock::time_point deadline = Clock::now() + Lasting(timeoutSeconds);
        if (Look() == expected) return;
        while (NextDamage(deadline)) {
            if (Look() == expected) return;
        }
        FailToShow(expected, timeoutSeconds);
    }

    // Moves the pointer onto sphere A for even trials, off every sphere for odd ones. Returns
    // the microseconds from the move until the server reports the first change after which
    // the window shows the sphere's new colour.
    double Trial(int trial, double timeoutSeconds) {
        return trial % 2 == 0 ? MoveAndWait(centre_, Shows::Lit, timeoutSeconds)
                              : MoveAndWait(off_, Shows::Unlit, timeoutSeconds);
    }

    // Counts presents while another connection moves the pointer without pause: alternately
    // onto sphere A and off every sphere, each time one pixel further through a 16 x 16 square
    // of the floor's shades. So no two frames in a row see the cursor at the same place (or
    // the same shade).
    double PresentsPerSecond(Display* mover, double seconds) {
        std::atomic<bool> moving{true};
        std::thread moves([&] {
            for (unsigned move = 0; moving; ++move) {
                const Point base = move % 2 ? off_ : centre_;
                const int step = static_cast<int>(move / 2), side = latency_floor::kShadeMask + 1;
                XWarpPointer(mover, None, window_, 0, 0, 0, 0, base.x + step % side,
                             base.y + step / side % side);
                XSync(mover, False);
            }
        });
        const Clock::time_point settled = Clock::now() + Lasting(kSettleSeconds);
        while (Clock::now() < settled) NextDamage(settled);
        const Clock::time_point start = Clock::now();
        int presents = 0;
        while (NextDamage(start + Lasting(seconds))) ++presents;
        const double elapsed = Seconds(Clock::now() - start).count();
        moving = false;
        moves.join();
        return presents / elapsed;
    }

private:
    static Point CentreOf(Size client) {
        const scene::Pixel centre = scene::Centre(scene::kSphereA, client.width, client.height);
        return {centre.x, centre.y};
    }

    // Below and to the right of every sphere, on the window.
    static Point OffEverySphere(Size client) {
        const Point off = {client.width * 3 / 4, client.height * 3 / 4};
        for (const scene::Sphere& sphere : scene::kSpheres) {
            const scene::Box box = scene::ScreenBox(sphere, client.width, client.height);
            if (off.x >= box.x0 && off.x < box.x1 && off.y >= box.y0 && off.y < box.y1)
                Fail(std::string("the point off every sphere is on sphere ") + sphere.name);
        }
        return off;
    }

    void CheckTrueColour() {
        XWindowAttributes attributes;
        XGetWindowAttributes(display_, window_, &attributes);
        const Visual* visual = attributes.visual;
        if (visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
            visual->blue_mask != 0xFF)
            Fail("the window's visual is not 24-bit true colour");
    }

    double MoveAndWait(Point to, Shows expected, double timeoutSeconds) {
        XSync(display_, True);  // notifications of frames drawn before the move are dropped
        XDamageSubtract(display_, damage_, None, None);
        const Clock::time_point start = Clock::now();
        XWarpPointer(display_, None, window_, 0, 0, 0, 0, to.x, to.y);
        XSync(display_, False);
        const Clock::time_point deadline = start + Lasting(timeoutSeconds);
        while (NextDamage(deadline)) {
            // The frame was on the server when it reported the change; reading it back is not
            // counted.
            const Clock::time_point shown = Clock::now();
            if (Look() == expected) return Microseconds(shown - start).count();
        }
        FailToShow(expected, timeoutSeconds);
    }

    [[noreturn]] static void FailToShow(Shows expected, double timeoutSeconds) {
        char text[128];
        std::snprintf(text, sizeof text, "the window did not show the sphere %s within %.0f s",
                      expected == Shows::Lit ? "lit" : "unlit", timeoutSeconds);
        Fail(text);
    }

    // Waits for the window to change, and asks to be told of its next change; false at the
    // deadline.
    bool NextDamage(Clock::time_point deadline) {
        for (;;) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == damageEvent_ + XDamageNotify) {
                    XDamageSubtract(display_, damage_, None, None);
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd connection = {ConnectionNumber(display_), POLLIN, 0};
            const timespec wait = {static_cast<time_t>(left.count() / 1000000000),
                                   static_cast<long>(left.count() % 1000000000)};
            ppoll(&connection, 1, &wait, nullptr);
        }
    }

    // The sphere's (or the floor square's) colour in the patch round the client area's centre.
    Shows Look() {
        XImage* image = XGetImage(display_, window_, centre_.x - kPatchSize / 2,
                                  centre_.y - kPatchSize / 2, kPatchSize, kPatchSize, AllPlanes,
                                  ZPixmap);
        bool lit = false, unlit = false;
        for (int y = 0; y < kPatchSize; ++y) {
            for (int x = 0; x < kPatchSize; ++x) {
                const uint32_t shown = XGetPixel(image, x, y) & 0xFFFFFF;
                lit = lit || Near(shown, target_.lit);
                unlit = unlit || Near(shown, target_.unlit);
            }
        }
        XDestroyImage(image);
        return lit ? Shows::Lit : unlit ? Shows::Unlit : Shows::Neither;
    }

    Display* display_;
    int damageEvent_;
    Window window_;
    const Target& target_;
    Point centre_, off_;
    Damage damage_;
};

// What the rounds measured for one row of one target.
struct Measured {
    std::vector<double> trials;        // microseconds, every round's
    std::vector<double> roundMedians;  // microseconds
    std::vector<double> presents;      // per second, one for each round
};

// Interpolates between the two nearest ranks, so the median of an even count is the mean of
// the middle pair.
double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double rank = fraction * (values.size() - 1);
    const size_t below = static_cast<size_t>(rank);
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (rank - below) * (values[above] - values[below]);
}

struct Connections {
    Display* watcher;
    Display* mover;  // moves the pointer while the watcher counts presents
    int damageEvent;
};

// Measures the launched target on the device at the client size: its trials, then its presents.
void MeasureLaunched(const Connections& x, const Target& target, const std::string& device,
                     Size client, const Options& options, std::mt19937& spacing,
                     Measured* measured) {
    const Window window = WindowOfLaunched(x.watcher);
    Watch watch(x.watcher, x.damageEvent, window, target, client);
    if (client.width != scene::kClientSize || client.height != scene::kClientSize)
        XResizeWindow(x.watcher, window, client.width, client.height);
    // Waits for its first frame at that size (stretched when resized), with the pointer off
    // the window.
    watch.WaitFor(Shows::Unlit, kStartUpSeconds);
    CheckDevice(device);
    for (int trial = 0; trial < kWarmUpTrials; ++trial) watch.Trial(trial, kFrameSeconds);

    std::uniform_real_distribution<double> gapMs(kShortestGapMs, kLongestGapMs);
    std::vector<double> round;
    for (int trial = 0; trial < options.trials; ++trial) {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(gapMs(spacing)));
        round.push_back(watch.Trial(trial, kFrameSeconds));
    }
    measured->trials.insert(measured->trials.end(), round.begin(), round.end());
    measured->roundMedians.push_back(Percentile(round, 0.5));
    measured->presents.push_back(watch.PresentsPerSecond(x.mover, options.seconds));
}

// Where the program opens its window on a server with no window manager.
const int kWindowOrigin = 100;

// Parks the pointer off the window at any of its sizes, so that the window opens and is
// resized away from it; the trials then move it in. A window resized right after it is shown,
// with the pointer over it, can miss the pointer's next move (seen on the OpenGL device).
void ParkPointer(Display* display) {
    const Screen* screen = DefaultScreenOfDisplay(display);
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, screen->width - 1,
                 screen->height - 1);
    XSync(display, False);
}

void CheckScreenHoldsWindows(Display* display) {
    const Screen* screen = DefaultScreenOfDisplay(display);
    for (const Size& client : kClientSizes) {
        if (kWindowOrigin + client.width >= screen->width ||
            kWindowOrigin + client.height >= screen->height)
            Fail("the screen is too small for a " + std::to_string(client.width) + " x " +
                 std::to_string(client.height) + " window with room beside it");
    }
}

// One round of one row: a fresh start of the target. Its window, and with it the damage
// object, goes only after the watch is done.
void MeasureRound(const Connections& x, const Target& target, const std::string& device,
                  Size client, const Options& options, std::mt19937& spacing,
                  Measured* measured) {
    g_launched = target.binary.substr(target.binary.rfind('/') + 1) + " on " + device + " at " +
                 std::to_string(client.width) + " x " + std::to_string(client.height) + ": ";
    ParkPointer(x.watcher);
    Launch(target, device);
    MeasureLaunched(x, target, device, client, options, spacing, measured);
    EndLaunched();
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
        if (name == "--rounds") {
            options.rounds = std::atoi(value.c_str());
        } else if (name == "--trials") {
            options.trials = std::atoi(value.c_str());
        } else if (name == "--seconds") {
            options.seconds = std::atof(value.c_str());
        } else if (name == "--display") {
            options.display = value;
        } else {
            std::fprintf(stderr,
                         "usage: latency [--rounds=N] [--trials=N] [--seconds=S] "
                         "[--display=:N]\n");
            std::exit(2);
        }
    }
    if (options.rounds < 1 || options.trials < 1 || options.seconds <= 0) {
        std::fprintf(stderr, "latency: rounds, trials and seconds must be positive\n");
        std::exit(2);
    }
    return options;
}

Display* Open(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) Fail("cannot open display " + display);
    return connection;
}

std::string Range(const std::vector<double>& values) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.0f-%.0f", *low, *high);
    return text;
}

struct Row {
    std::string device;
    Size client;
    Measured program, floor;
};

void PrintTable(const std::vector<Row>& rows) {
    std::printf("%-9s %-9s %27s   %27s   %9s   %28s\n", "device", "client",
                "program p50   p90   p99 us", "floor p50   p90   p99 us", "p50/floor",
                "presents/s program floor ratio");
    for (const Row& row : rows) {
        const double program = Percentile(row.program.trials, 0.5);
        const double floor = Percentile(row.floor.trials, 0.5);
        const double programPresents = Percentile(row.program.presents, 0.5);
        const double floorPresents = Percentile(row.floor.presents, 0.5);
        std::printf(
            "%-9s %4dx%-4d %15.0f %5.0f %5.0f   %13.0f %5.0f %5.0f   %9.2f   %18.0f %5.0f %5.2f\n",
            row.device.c_str(), row.client.width, row.client.height, program,
            Percentile(row.program.trials, 0.9), Percentile(row.program.trials, 0.99), floor,
            Percentile(row.floor.trials, 0.9), Percentile(row.floor.trials, 0.99),
            floor > 0 ? program / floor : 0.0, programPresents, floorPresents,
            floorPresents > 0 ? programPresents / floorPresents : 0.0);
    }
    std::printf(
        "spread over the rounds (lowest-highest of the rounds' medians, us; presents/s):\n");
    for (const Row& row : rows) {
        std::printf("%-9s %4dx%-4d program p50 %s, floor p50 %s; presents/s program %s, floor %s\n",
                    row.device.c_str(), row.client.width, row.client.height,
                    Range(row.program.roundMedians).c_str(), Range(row.floor.roundMedians).c_str(),
                    Range(row.program.presents).c_str(), Range(row.floor.presents).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    const Clock::time_point began = Clock::now();
    XInitThreads();  // the pointer is moved from a thread of its own while presents are counted
    XSetErrorHandler(FailOnXError);
    const std::string build = OwnDirectory();
    const std::vector<std::string> devices = Devices(build);
    const Target program = {build + "/mousepicking", scene::kHovered, scene::kSphereA.colour};
    // Near() takes in every shade of the floor's colours.
    const Target floor = {build + "/latency_floor", latency_floor::kLit, latency_floor::kUnlit};

    const std::string display = options.display.empty() ? StartXvfb() : options.display;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("XDG_RUNTIME_DIR", "/tmp", 0);
    Connections x = {Open(display), Open(display), 0};
    int damageError = 0;
    if (!XDamageQueryExtension(x.watcher, &x.damageEvent, &damageError))
        Fail("the X server has no DAMAGE extension");
    CheckScreenHoldsWindows(x.watcher);

    std::vector<Row> rows;
    for (const Size& client : kClientSizes)
        for (const std::string& device : devices) rows.push_back({device, client, {}, {}});
    std::mt19937 spacing(kSeed);
    for (int round = 0; round < options.rounds; ++round) {
        for (Row& row : rows) {
            MeasureRound(x, program, row.device, row.client, options, spacing, &row.program);
            MeasureRound(x, floor, row.device, row.client, options, spacing, &row.floor);
        }
    }
    XCloseDisplay(x.mover);
    XCloseDisplay(x.watcher);
    Stop(&g_server);

    std::printf("Pointer to pixel on X server %s (no window manager), LP_NUM_THREADS=%s; each row "
                "%d x %d trials (rounds x trials), %.0f to %.0f ms apart, and presents/s over "
                "%d x %.1f s of pointer motion; took %.0f s\n",
                display.c_str(), std::getenv("LP_NUM_THREADS"), options.rounds, options.trials,
                kShortestGapMs, kLongestGapMs, options.rounds, options.seconds,
                Seconds(Clock::now() - began).count());
    PrintTable(rows);
    return 0;
}
