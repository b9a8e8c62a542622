// Start-up and steady state of the real program on the X server DISPLAY names (no window
// manager). It measures the time from exec to the first frame on the screen, seen as the
// background colour at a point of the client area that the scene leaves clear. A while later
// it reads the program's resident memory and thread count. Each run starts the program anew
// and prints one line:
//   <milliseconds to the first frame> <resident KiB> <threads>
// Not a test: it asserts nothing, and fails only when the program shows no frame.
//   first_frame <program> [runs] [seconds to steady state]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/scene.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program's window opens at (100, 100); this point of its client area is background in
// every frame.
const int kProbeX = 100 + scene::kClientSize - 20;
const int kProbeY = 100 + 20;
const unsigned long kBackground = scene::kClear;
const double kLongestStartUpSeconds = 10.0;

unsigned long RootPixel(Display* display) {
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), kProbeX, kProbeY, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// A field of /proc/<pid>/status, such as "VmRSS:" (in KiB) or "Threads:".
long StatusField(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

pid_t Launch(const char* program) {
    pid_t pid = fork();
    if (pid == 0) {
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Waits for the root to lose the background colour of the last run's window.
void WaitForClearedScreen(Display* display) {
    while (RootPixel(display) == kBackground)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: first_frame <program> [runs] [seconds to steady state]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const double settle = argc > 3 ? std::atof(argv[3]) : 2.0;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "first_frame: no display\n");
        return 1;
    }
    for (int run = 0; run < runs; ++run) {
        WaitForClearedScreen(display);
        const Clock::time_point start = Clock::now();
        const pid_t pid = Launch(argv[1]);
        bool shown = false;
        // Poll gently: the X server that answers is the one the program is starting on.
        while (!shown &&
               Clock::now() - start < std::chrono::duration<double>(kLongestStartUpSeconds)) {
            shown = RootPixel(display) == kBackground;
            if (!shown) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!shown) {
            Stop(pid);
            std::fprintf(stderr, "first_frame: %s showed no frame\n", argv[1]);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
        std::printf("%.1f %ld %ld\n", ms, StatusField(pid, "VmRSS:"), StatusField(pid, "Threads:"));
        std::fflush(stdout);
        Stop(pid);
    }
    XCloseDisplay(display);
    return 0;
}
