// For tests and benchmarks only: runs WinMain on the headless host, drives its input and clock,
// reads back what was presented and what the layer holds. Production code never includes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "d3d8/backend.h"
#include "d3d8/d3d8.h"
#include "host/headless/headless_host.h"
#include "seam.h"

namespace headless {

using Image = d3d8::Image;

struct Script {
    std::function<void(int pump)> beforePump;     // counted from 1, before each event pump
    std::function<void(int frame)> afterPresent;  // counted from 1; the device is still alive
    int maxPumps = 200000;  // a run that reaches this has overrun, and its window is closed
};

struct Run {
    int exitCode = -1;
    int pumps = 0;
    int frames = 0;
    bool overran = false;
    seam::LiveObjects liveAtExit;  // when WinMain returned, before the process ended
    int glErrors = 0;              // errors OpenGL reported during the run
    std::string device;            // the device the program got: "opengl", "software" or none
};

// Installs the headless host. Every run after that starts the way a new process would.
void Install();
Run RunWinMain(const Script& script);

void MoveCursor(int screenX, int screenY);  // the main window gets the moves over it
void PressKey(host::Key key);
void ReleaseKey(host::Key key);
void ResizeClient(int width, int height);
void LoseWindowPixels();  // the next Lock of the window's pixels finds them fresh, same address
void ExposeWindow();      // the main window loses what it shows, and gets told so
// Loses and restores the main window's GL context, as a browser does with a page's WebGL
// context. Every object made in the old context is lost with it; a new context replaces it.
void LoseGlContext();
void RestoreGlContext();
// What the main window's last presented frame put on show, in client pixels.
std::vector<host::Rect> LastShownRects();
void RequestClose();
void SetTickCount(uint64_t milliseconds);
// Windows made from now until the process ends get a window manager's frame. The outer
// rectangle keeps the place and size asked for; the client area is what the frame leaves.
void FrameNewWindows(const host::FrameExtents& frame);
host::HeadlessWindow* MainWindow();

bool ReadFrame(Image* image);  // the frame presented last, from the live device
seam::LiveObjects Live();
seam::Faults& FaultsToInject();  // cleared at the end of every run

// Makes and shows a window, for tests that make a device themselves. It sits at (x, y) with
// the given outer size. Its class has the same name and uses DefWindowProcA.
HWND CreatePlainWindow(const char* name, int x, int y, int width, int height);
// Windowed, with a discarded swap and a 16-bit depth buffer, sized from the client area.
D3DPRESENT_PARAMETERS WindowedParameters(HWND window);

void StartTrace();
seam::Trace StopTrace();

// Ends the current process as a real exit would: every window, class and message is gone.
void EndProcess();

}  // namespace headless
