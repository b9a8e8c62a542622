// Drives the program's web page in headless Chromium: page_driver.mjs runs under node as a
// child and answers one command at a time. Any command the page cannot carry out throws
// std::runtime_error with the driver's reason and the end of its log.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>

#include "tests/support/pixels.h"

namespace web {

// The page as the tests find it: MOUSEPICKING_WEB_PAGE, or empty when that is not set.
std::string PagePath();

struct View {
    double deviceScaleFactor;
    int viewportWidth, viewportHeight;  // CSS pixels
    // What the browser lacks, as the page's scripts see it: "webassembly" or "canvas"; empty
    // for nothing.
    std::string lacking;
    // The device the page's address names (?device=); empty: the machine's choice.
    std::string device;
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

class PageSession {
public:
    // Returns once the page has presented its first frame, or has loaded in a browser that
    // lacks something. The driver's log goes to
    // OutputDir()/<logStem>.stderr.
    PageSession(const std::string& pagePath, const View& view, const std::string& logStem);
    ~PageSession();
    PageSession(const PageSession&) = delete;
    PageSession& operator=(const PageSession&) = delete;

    // These four return once the program has drawn what follows from them.
    // Puts the canvas's top-left corner at (left, top) CSS pixels in the page.
    void Place(int left, int top);
    // Sets the canvas's CSS size; its backing store follows.
    void Resize(int width, int height);
    // The pointer to (x, y) CSS pixels from the canvas's top-left corner.
    void MoveTo(double x, double y);
    // The pointer to a point of the page outside the canvas.
    void Leave();
    void KeyDown(const std::string& key);
    void KeyUp(const std::string& key);
    // The canvas's backing store, opaque pixels as 0xAARRGGBB.
    pixels::Image Pixels();
    // The frames put on the canvas so far.
    int Frames();
    PageStatus ReadStatus();
    // Waits until the status says the program has ended.
    PageStatus WaitEnded();
    Canvas ReadCanvas();
    std::string Title();
    // The renderer WebGL 2 draws on in this browser; empty without WebGL 2.
    std::string Renderer();
    // The canvas's WebGL context taken away and given back, as the browser may do it.
    void LoseContext();
    void RestoreContext();
    // The driver's log so far, which holds the page's console and so the program's standard
    // error.
    std::string Log() const;

private:
    class Reply;
    Reply Send(const std::string& command);
    Reply Receive(const std::string& what);
    void Stop();
    [[noreturn]] void Fail(const std::string& what, const std::string& reason);

    std::string logPath_;
    std::string framePath_;
    pid_t pid_ = -1;
    std::FILE* toDriver_ = nullptr;
    std::FILE* fromDriver_ = nullptr;
};

}  // namespace web
