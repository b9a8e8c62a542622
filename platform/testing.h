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
    int maxPumps = 200000;  // past this the run is overrun: the window is closed for it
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

// Installs the headless host; every run after it starts as a new process would.
void Install();
Run RunWinMain(const Script& script);

void MoveCursor(int screenX, int screenY);  // the main window hears of moves over it
void PressKey(host::Key key);
void ReleaseKey(host::Key key);
void ResizeClient(int width, int height);
void LoseWindowPixels();  // the next Lock gives the main window's memory back fresh, in place
void ExposeWindow();      // the main window loses what it shows, and hears of it
// As a browser takes a page's WebGL context away and gives it back: the main window's GL
// context goes with every object made in it, then a new one takes its place.
void LoseGlContext();
void RestoreGlContext();
// What the main window's last presented frame put on show, in client pixels.
std::vector<host::Rect> LastShownRects();
void RequestClose();
void SetTickCount(uint64_t milliseconds);
// Windows made from now until the process ends sit in a window manager's frame: the outer
// rectangle asked for keeps its place and size, the client area is what the frame leaves.
void FrameNewWindows(const host::FrameExtents& frame);
host::HeadlessWindow* MainWindow();

bool ReadFrame(Image* image);  // the frame presented last, from the live device
seam::LiveObjects Live();
seam::Faults& FaultsToInject();  // cleared at the end of every run

// A shown window at (x, y) of the given outer size, of a class named like it whose procedure
// is DefWindowProcA: a window for tests that make a device themselves.
HWND CreatePlainWindow(const char* name, int x, int y, int width, int height);
// Windowed, with a discarded swap and a 16-bit depth buffer, sized from the client area.
D3DPRESENT_PARAMETERS WindowedParameters(HWND window);

void StartTrace();
seam::Trace StopTrace();

// Ends the current process: every window, class and message goes, as at a real exit.
void EndProcess();

}  // namespace headless
