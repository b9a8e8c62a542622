// What the Win32 and Direct3D stand-ins are built on: native windows, their events, a GL
// surface or a surface of CPU pixels, the clock and the cursor. A build's display host
// implements it (SDL2 on the desktop, a page's canvas in a browser: display_host.h), and so
// does the headless host for tests and benchmarks. Start-up installs one with SetHost.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace host {

struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

// Where a host reports a pointer it cannot see because it has left all our windows. It lies
// beyond any coordinates X11 can give a screen, so nothing stays lit under it.
constexpr Point kCursorOffEveryScreen{-32768, -32768};

// The frame a window manager puts round a window, inside the outer rectangle asked for.
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

class Window {
public:
    virtual ~Window() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual Size ClientSize() const = 0;
    virtual Point ClientOrigin() const = 0;  // screen position of the client area's top-left
    // Resizes the client area, as the user can.
    virtual void SetClientSize(Size size) = 0;
    // Makes the client area's size final before something is sized from it for good (a
    // device's back buffer). Some window managers frame a window only when it is mapped. A
    // host under one maps a hidden window now and waits briefly for the frame. Other hosts
    // have nothing to wait for.
    virtual void SettleClientArea() {}
    // How many times the window has lost what it showed. That happens when it is uncovered on
    // a window system that keeps no copy of covered windows. A page's canvas never loses it.
    virtual uint64_t Exposures() const { return 0; }
};

// Tells whether a window lost what it showed since the last look. Its pixel surface then shows
// all of its memory again.
class ExposureWatch {
public:
    bool Exposed(const Window& window) {
        const uint64_t exposures = window.Exposures();
        return std::exchange(seen_, exposures) != exposures;
    }

private:
    uint64_t seen_ = 0;
};

// A key as hosts name it; Unknown for a key the program has no use for.
enum class Key {
    Unknown,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Escape, Return, Backspace, Tab, Space, Left, Right, Up, Down, Shift, Control, Alt,
};

struct Event {
    enum class Type { MouseMove, KeyDown, KeyUp, Resized, Exposed, CloseRequested, QuitRequested };
    Type type = Type::Exposed;
    Window* window = nullptr;  // null for QuitRequested
    Point position;            // MouseMove: client coordinates
    Size size;                 // Resized: the new client size
    Key key = Key::Unknown;    // KeyDown, KeyUp
    bool repeat = false;       // KeyDown: auto-repeat of a key already down
};

// What a host hands a device back end to draw through, one kind per way of presenting.
enum class SurfaceKind { OpenGl, Pixels };

class Surface {
public:
    virtual ~Surface() = default;
};

// What happened to a GL context since it was last asked. A browser may take a page's context
// away and give it back later, without the objects made in it. A desktop context stays.
enum class GlContext {
    Kept,
    Lost,      // nothing may be sent to it
    Restored,  // usable again, as a new context that holds nothing made in it before
};

// A GL 3.3 core context bound to a window. It keeps the window alive, so a device can still
// release its GL objects after the program has destroyed the window.
class GlSurface : public Surface {
public:
    static const SurfaceKind kKind = SurfaceKind::OpenGl;
    // Gives Restored once: at the first call after the context came back.
    virtual GlContext TakeContextState() { return GlContext::Kept; }
    virtual bool MakeCurrent() = 0;
    // False when the window has no framebuffer of its own (headless): the device then keeps
    // one in a GL object.
    virtual bool HasWindowFramebuffer() const = 0;
    virtual int WindowDepthBits() const = 0;
    virtual Size DrawableSize() const = 0;
    virtual void SwapBuffers() = 0;
};

// Pixels of a window's client area in memory: 32 bits each, 0xXXRRGGBB, rows top first.
struct PixelView {
    uint32_t* pixels = nullptr;
    int pitch = 0;  // pixels from one row to the next
    Size size;
    bool fresh = false;  // new memory: it does not hold what was written before
};

// Pixels from (left, top) to (right, bottom), right and bottom exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A window's client area as CPU pixels, for a device that draws on the CPU. It keeps the
// window alive, like GlSurface.
class PixelSurface : public Surface {
public:
    static const SurfaceKind kKind = SurfaceKind::Pixels;
    // The memory for the next frame, at the client area's current size (empty while the client
    // area is empty). It holds the frame shown last until it is written.
    virtual PixelView Lock() = 0;
    // Shows the rectangles of the locked memory that changed since the last Present, each
    // inside the client area. The rest of the window keeps what it shows. After the window has
    // lost what it showed (it was exposed, or its memory is new), all of the memory is shown.
    virtual void Present(const Rect* changed, int count) = 0;
    // What the window shows; false for a real window, whose pixels are read from the screen.
    virtual bool ReadShown(PixelView* shown) = 0;
};

// The result of probing OpenGL.
enum class GlProbe {
    Answered,    // a context was made: its renderer is named
    NoOpenGl,    // no context can be made; the error says why
    CannotTell,  // this host cannot probe without keeping the driver it loads
};

class Host {
public:
    virtual ~Host() = default;
    // x, y, width and height give the outer rectangle, frame included where the host has one.
    // The window is made for CPU pixels; it becomes an OpenGL window when a GL surface is
    // first asked of it.
    virtual std::shared_ptr<Window> CreateWindow(const char* title, int x, int y, int width,
                                                 int height, bool resizable) = 0;
    // Makes a surface of the kind for the window, of the class whose kKind it is. Null, with
    // the reason, when the host cannot make one.
    virtual std::unique_ptr<Surface> CreateSurface(SurfaceKind kind, std::shared_ptr<Window> window,
                                                   std::string* error) = 0;
    // Makes an OpenGL context of its own, bound to no window, and reads its renderer's name.
    // Then it ends the context and everything the driver started for it (its threads), so an
    // unwanted renderer leaves nothing running.
    virtual GlProbe ProbeGlRenderer(std::string* renderer, std::string* error) = 0;
    virtual bool PollEvent(Event* event) = 0;
    // Called when the program found no message waiting. A host that needs its thread back now
    // and then (a browser page's) may take it here.
    virtual void Idle() {}
    // Screen coordinates, also outside all windows where the host can tell.
    virtual Point CursorPosition() = 0;
    virtual Size DesktopSize() = 0;
    virtual uint64_t Milliseconds() = 0;  // monotonic
};

// A surface of the class asked for: CreateSurface<GlSurface>(host, window, &error).
template <class Kind>
std::unique_ptr<Kind> CreateSurface(Host& host, std::shared_ptr<Window> window,
                                    std::string* error) {
    return std::unique_ptr<Kind>(
        static_cast<Kind*>(host.CreateSurface(Kind::kKind, std::move(window), error).release()));
}

void SetHost(Host* host);
Host& CurrentHost();

}  // namespace host
