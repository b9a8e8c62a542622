// Drives the program's web page in a headless browser: page_driver.mjs runs under node as a
// child, starts the browser once for the whole test program and opens each case's page
// afresh. MOUSEPICKING_BROWSER names the browser (chromium or firefox) and
// MOUSEPICKING_WEBGL=off starts it with WebGL turned off. Any command the page cannot carry
// out throws std::runtime_error with the driver's reason and the end of its log.
#pragma once

#include <optional>
#include <string>

#include "tests/support/pixels.h"

namespace web {

// The page as the tests find it: MOUSEPICKING_WEB_PAGE, or empty when that is not set.
std::string PagePath();

// The browser the tests run in, as the driver started it: "Chromium 156.0.8078.159".
std::string BrowserVersion();
// The browser MOUSEPICKING_BROWSER names: "chromium" or "firefox".
std::string BrowserKind();

struct View {
    double deviceScaleFactor = 1;
    int viewportWidth = 1000, viewportHeight = 800;  // CSS pixels
    bool touch = false;  // a touch screen, as a phone has
    // The device the page's address names (?device=); empty: the machine's choice.
    std::string device;
    // What the browser lacks, as the page's scripts see it: "webassembly" or "canvas"; empty
    // for nothing. The page then only loads.
    std::string lacking;
    bool served = false;      // from a server on the loopback, not from the file
    bool firstFrame = true;   // opened once the first frame is shown; else once loaded
};

struct PageStatus {
    std::string text;
    std::optional<int> exitCode;  // the data-exit-code attribute, once the program has ended
};

// The canvas's content box in the page and its backing store.
struct Canvas {
    double left, top, width, height;  // CSS pixels
    int backingWidth, backingHeight;
    std::string context;  // what draws it: "webgl2" or "2d"
};

// How the page lies in the viewport, in CSS pixels.
struct Layout {
    double documentWidth, documentHeight;  // what scrolls
    double viewportWidth, viewportHeight;  // without scroll bars
    double scrollX, scrollY;
    double right, bottom;  // the furthest edges of the canvas, the text and the button
};

// What the page's own thread has done, the driver's questions left out.
struct Watched {
    int webGlContexts;  // asked for
    // Milliseconds from the navigation: the first WebGL context asked for, and the program's
    // WebAssembly compiled; empty where it has not happened.
    std::optional<double> webGlAskedMs, compiledMs;
    int fetches;
};

// The animation frames the browser ran, and the frames the program presented from the first of
// them to the last. When it presents one per animation frame, that is one fewer.
struct Pace {
    int animationFrames;
    int presented;
};

// One page of the browser, open while it lives.
class PageSession {
public:
    explicit PageSession(const View& view);
    ~PageSession();
    PageSession(const PageSession&) = delete;
    PageSession& operator=(const PageSession&) = delete;

    // These return once the program has drawn what follows from them.
    // Puts the canvas's top-left corner at (left, top) CSS pixels in the page.
    void Place(int left, int top);
    // Sets the canvas's CSS size; its backing store follows.
    void Resize(int width, int height);
    // Resizes the viewport, CSS pixels.
    void ResizeViewport(int width, int height);
    // The mouse to (x, y) CSS pixels from the canvas's top-left corner.
    void MoveTo(double x, double y);
    // The mouse to a point of the page outside the canvas.
    void Leave();
    // One finger put down on the canvas at (x, y), dragged on to another point, lifted.
    void Touch(double x, double y);
    void Drag(double x, double y);
    void Lift();

    // Clicks the element (a CSS selector) with the mouse, or taps it with a finger.
    void Press(const std::string& selector, bool touch);
    void KeyDown(const std::string& key);
    void KeyUp(const std::string& key);
    // The canvas's backing store, opaque pixels as 0xAARRGGBB.
    pixels::Image Pixels();
    // The frames put on the canvas so far.
    int Frames();
    // The animation frames the browser runs in `ms` milliseconds, and the frames presented in
    // them; it fails on a page that does not answer.
    Pace Ticks(int ms);
    PageStatus ReadStatus();
    // Waits until the status says the program has ended.
    PageStatus WaitEnded();
    // Waits until the status begins with the text.
    PageStatus WaitStatus(const std::string& prefix);
    Canvas ReadCanvas();
    Layout ReadLayout();
    std::string Title();
    // The renderer WebGL 2 draws on in this browser; empty without WebGL 2.
    std::string Renderer();
    // What the page's own thread has done so far.
    Watched ReadWatched();
    // What the page has logged on its console, one entry per line: the program's standard
    // error among it, and the browser's warnings about WebGL errors.
    std::string Log();
    // The uncaught exceptions the page has logged, one per line.
    std::string Errors();
    // The paths a served page asked its server for, one per line.
    std::string Requests();
    // Takes the canvas's WebGL context away and gives it back, as the browser may.
    void LoseContext();
    void RestoreContext();

private:
    std::string framePath_;
};

}  // namespace web
