// Frames per second of the real message loop, for a fixed time, on the headless host or on
// SDL (on whatever window system SDL_VIDEODRIVER, DISPLAY and WAYLAND_DISPLAY name). Built
// twice: with the whole program, and with a floor whose frame only clears (to a new colour
// every frame) and presents. With "moving", the cursor moves to a new place over the window
// every frame, so no two frames are alike. With a report interval it also prints, on standard
// error, the frame rate of each interval and the resident memory. With a client size, the
// window is resized to it before the first counted frame, so that the device stretches its
// back buffer (the size the window opened with) onto it. Prints the frame rate and the device
// whose surface presented the frames. Fails when that is not the device MOUSEPICKING_DEVICE
// asks for.
//   frame_rate [headless|sdl] [seconds] [still|moving] [report-interval-seconds] [WIDTHxHEIGHT]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include "host/headless/headless_host.h"
#include "host/sdl/sdl_host.h"
#include "seam.h"
#include "tests/support/devices.h"
#include "win32/win32.h"
#include "win32/win32_internal.h"

namespace {

using Clock = std::chrono::steady_clock;
const double kLongestStartUpSeconds = 10.0;

// Counts presented frames and asks the program to quit once the time is up.
class TimedHost final : public host::Host {
public:
    TimedHost(host::Host& inner, double seconds, bool cursorMoves, double reportInterval,
              host::Size client)
        : inner_(inner), seconds_(seconds), cursorMoves_(cursorMoves),
          reportInterval_(reportInterval), client_(client) {}

    std::shared_ptr<host::Window> CreateWindow(const char* title, int x, int y, int width,
                                               int height, bool resizable) override {
        auto window = inner_.CreateWindow(title, x, y, width, height, resizable);
        window_ = window;
        return window;
    }

    std::unique_ptr<host::Surface> CreateSurface(host::SurfaceKind kind,
                                                 std::shared_ptr<host::Window> window,
                                                 std::string* error) override {
        switch (kind) {
            case host::SurfaceKind::OpenGl:
                return Counting<CountingSurface>(
                    host::CreateSurface<host::GlSurface>(inner_, std::move(window), error));
            case host::SurfaceKind::Pixels:
                return Counting<CountingPixelSurface>(
                    host::CreateSurface<host::PixelSurface>(inner_, std::move(window), error));
        }
        return nullptr;
    }

    host::GlProbe ProbeGlRenderer(std::string* renderer, std::string* error) override {
        return inner_.ProbeGlRenderer(renderer, error);
    }

    bool PollEvent(host::Event* event) override {
        // A run whose device never presents ends too, once start-up is long overdue.
        const double limit = frames_ > 0 ? seconds_ : seconds_ + kLongestStartUpSeconds;
        std::shared_ptr<host::Window> window = window_.lock();
        if (window && client_.width > 0 && !resized_) {
            window->SetClientSize(client_);
            resized_ = true;
        }
        if (!quitSent_ && Elapsed() >= limit) {
            quitSent_ = true;
            *event = host::Event();
            event->type = host::Event::Type::QuitRequested;
            return true;
        }
        return inner_.PollEvent(event);
    }

    // When moving, the cursor walks the diagonal of the window's 600 x 600 client area, one
    // pixel per frame, wherever the window system put the window.
    host::Point CursorPosition() override {
        const auto window = window_.lock();
        if (!cursorMoves_ || !window) return inner_.CursorPosition();
        const host::Point origin = window->ClientOrigin();
        const int step = frames_ % 600;
        return {origin.x + step, origin.y + step};
    }
    host::Size DesktopSize() override { return inner_.DesktopSize(); }
    uint64_t Milliseconds() override { return inner_.Milliseconds(); }

    double FramesPerSecond() const { return frames_ > 1 ? (frames_ - 1) / Elapsed() : 0.0; }
    // The device taken when a surface of this host last presented a frame.
    const char* PresentingDevice() const { return presentingDevice_.c_str(); }

private:
    class CountingSurface final : public host::GlSurface {
    public:
        CountingSurface(std::unique_ptr<host::GlSurface> inner, TimedHost* host)
            : inner_(std::move(inner)), host_(host) {}
        host::GlContext TakeContextState() override { return inner_->TakeContextState(); }
        bool MakeCurrent() override { return inner_->MakeCurrent(); }
        bool HasWindowFramebuffer() const override { return inner_->HasWindowFramebuffer(); }
        int WindowDepthBits() const override { return inner_->WindowDepthBits(); }
        host::Size DrawableSize() const override { return inner_->DrawableSize(); }
        void SwapBuffers() override {
            inner_->SwapBuffers();
            host_->CountFrame();
        }

    private:
        std::unique_ptr<host::GlSurface> inner_;
        TimedHost* host_;
    };

    class CountingPixelSurface final : public host::PixelSurface {
    public:
        CountingPixelSurface(std::unique_ptr<host::PixelSurface> inner, TimedHost* host)
            : inner_(std::move(inner)), host_(host) {}
        host::PixelView Lock() override { return inner_->Lock(); }
        void Present(const host::Rect* changed, int count) override {
            inner_->Present(changed, count);
            host_->CountFrame();
        }
        bool ReadShown(host::PixelView* shown) override { return inner_->ReadShown(shown); }

    private:
        std::unique_ptr<host::PixelSurface> inner_;
        TimedHost* host_;
    };

    // The inner host's surface wrapped to count its frames; null when it made none.
    template <class Counter, class Inner>
    std::unique_ptr<host::Surface> Counting(std::unique_ptr<Inner> inner) {
        if (!inner) return nullptr;
        return std::make_unique<Counter>(std::move(inner), this);
    }

    // Timing starts at the first frame of the client size asked for, so start-up is not
    // counted.
    void CountFrame() {
        if (!seam::g_devicesTaken.empty()) presentingDevice_ = seam::g_devicesTaken.back().taken;
        if (!HasClientSize()) return;
        if (frames_++ == 0) {
            start_ = Clock::now();
            std::fprintf(stderr, "start: resident %ld KiB\n", ResidentKiB());
        }
        if (reportInterval_ > 0 && Elapsed() >= reportInterval_ * (reports_ + 1)) Report();
    }

    void Report() {
        ++reports_;
        const int frames = frames_ - framesReported_;
        framesReported_ = frames_;
        std::fprintf(stderr, "%6.0f s: %8.1f fps, resident %ld KiB\n", Elapsed(),
                     frames / reportInterval_, ResidentKiB());
    }

    static long ResidentKiB() {
        long pages = 0, resident = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
            std::fclose(statm);
        }
        return resident * (sysconf(_SC_PAGESIZE) / 1024);
    }
    double Elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    bool HasClientSize() const {
        if (client_.width == 0) return true;
        std::shared_ptr<host::Window> window = window_.lock();
        host::Size size = window ? window->ClientSize() : host::Size();
        return size.width == client_.width && size.height == client_.height;
    }

    host::Host& inner_;
    std::weak_ptr<host::Window> window_;  // the last one created: the program has one
    double seconds_;
    bool cursorMoves_;
    double reportInterval_;
    int reports_ = 0;
    int framesReported_ = 0;
    int frames_ = 0;
    bool quitSent_ = false;
    std::string presentingDevice_ = "none";
    Clock::time_point start_ = Clock::now();
    host::Size client_;  // to resize the window to; none when 0 wide
    bool resized_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::string which = argc > 1 ? argv[1] : "headless";
    double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    bool cursorMoves = argc > 3 && std::strcmp(argv[3], "moving") == 0;
    double reportInterval = argc > 4 ? std::atof(argv[4]) : 0.0;
    host::Size client;
    if (argc > 5 && std::sscanf(argv[5], "%dx%d", &client.width, &client.height) != 2) {
        std::fprintf(stderr, "frame_rate: client size %s is not WIDTHxHEIGHT\n", argv[5]);
        return 1;
    }
    std::unique_ptr<host::Host> inner;
    if (which == "sdl") {
        std::string error;
        inner = host::CreateSdlHost(&error);
        if (!inner) {
            std::fprintf(stderr, "frame_rate: no display: %s\n", error.c_str());
            return 1;
        }
    } else {
        inner = std::make_unique<host::HeadlessHost>();
    }
    TimedHost timed(*inner, seconds, cursorMoves, reportInterval, client);
    host::SetHost(&timed);
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    win32::EndProcess();
    std::printf("%.1f %s\n", timed.FramesPerSecond(), timed.PresentingDevice());
    const char* asked = std::getenv(devices::kVariable);
    if (asked && *asked && std::strcmp(asked, timed.PresentingDevice()) != 0) {
        std::fprintf(stderr, "frame_rate: %s=%s, but the frames came from %s\n",
                     devices::kVariable, asked, timed.PresentingDevice());
        return 1;
    }
    return 0;
}
