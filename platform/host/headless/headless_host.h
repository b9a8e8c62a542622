// The headless host, for tests and benchmarks: no display at all. Windows are records whose
// size, events, cursor and clock the test sets; GL comes from EGL on Mesa without a surface.
//   [X] Windows: outer rectangle equals the client area, unless the test gives them a frame
//   [X] Events: pushed by the test, returned in order
//   [X] Cursor and clock: set by the test (the clock runs in real time until it is set)
//   [X] GL: 3.3 core context through EGL_MESA_platform_surfaceless; a probe that ends its
//       driver; the context lost and given back when the test says
//   [X] Pixels: the memory drawn into, and separately what the window shows, which gets only
//       the rectangles presented; the memory lost in place, or the window exposed, when the
//       test says
#pragma once

#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "host/host.h"

namespace host {

class HeadlessWindow final : public Window {
public:
    static const int kShownRecordReserve = 256;  // so that recording a frame allocates nothing

    HeadlessWindow(Point origin, Size client) : origin_(origin), client_(client) {
        shownLast_.reserve(kShownRecordReserve);
    }
    void Show() override { visible_ = true; }
    void Hide() override { visible_ = false; }
    Size ClientSize() const override { return client_; }
    Point ClientOrigin() const override { return origin_; }

    bool visible() const { return visible_; }
    void SetClientSize(Size size) override { client_ = size; }
    // Like a real window's surface that is lost and made again: the next Lock reports the
    // pixels fresh, at the same address, holding none of the last frame.
    void LosePixels() { pixelsLost_ = true; }
    bool TakePixelsLost() { return std::exchange(pixelsLost_, false); }
    // Like a real window that is uncovered, it loses what it shows: only a frame presented in
    // full shows again.
    void Expose() { ++exposures_; }
    uint64_t Exposures() const override { return exposures_; }
    // What the last Present put on show: the rectangles it was given, or the whole client area.
    std::vector<Rect>& shownLast() { return shownLast_; }
    // Like a browser taking a page's GL context away and giving it back. From LoseContext to
    // RestoreContext the window's GL surface has no context; after that it gets a new one.
    void LoseContext() { contextLost_ = true; }
    void RestoreContext() { contextLost_ = false; }
    bool contextLost() const { return contextLost_; }

private:
    Point origin_;
    Size client_;
    bool visible_ = false;
    bool pixelsLost_ = false;
    uint64_t exposures_ = 0;
    bool contextLost_ = false;
    std::vector<Rect> shownLast_;
};

class HeadlessHost final : public Host {
public:
    HeadlessHost();

    std::shared_ptr<Window> CreateWindow(const char* title, int x, int y, int width, int height,
                                         bool resizable) override;
    std::unique_ptr<Surface> CreateSurface(SurfaceKind kind, std::shared_ptr<Window> window,
                                           std::string* error) override;
    GlProbe ProbeGlRenderer(std::string* renderer, std::string* error) override;
    bool PollEvent(Event* event) override;
    Point CursorPosition() override { return cursor_; }
    Size DesktopSize() override { return {1920, 1080}; }
    uint64_t Milliseconds() override;

    // Test controls.
    void PushEvent(const Event& event) { events_.push_back(event); }
    void MoveCursor(Point screen) { cursor_ = screen; }
    void SetMilliseconds(uint64_t ms) { frozenMs_ = ms, clockFrozen_ = true; }
    // Windows made from now on sit in a window manager's frame of these extents.
    void FrameNewWindows(const FrameExtents& frame) { frame_ = frame; }
    void RunClockFreely() { clockFrozen_ = false; }
    HeadlessWindow* LastWindow() const;
    // Starts as a new process: no windows, no events, cursor at the origin, real clock, no
    // frame.
    void Reset();

    std::function<void()> onPump;  // once at the start of every pump of the event queue
    std::function<void()> onSwap;  // after every presented frame

private:
    bool InitializeDisplay(std::string* error);
    std::unique_ptr<GlSurface> CreateGlSurface(std::shared_ptr<Window> window,
                                               std::string* error);
    std::unique_ptr<PixelSurface> CreatePixelSurface(std::shared_ptr<Window> window);

    std::deque<Event> events_;
    std::vector<std::weak_ptr<HeadlessWindow>> windows_;
    Point cursor_;
    FrameExtents frame_;
    bool pumping_ = false;
    bool clockFrozen_ = false;
    uint64_t frozenMs_ = 0;
    // Once a device has used it, it lives until the process ends and keeps Mesa's driver
    // loaded.
    void* eglDisplay_ = nullptr;
};

}  // namespace host
