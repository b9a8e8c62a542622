// The test seam over the headless host.
#include "testing.h"

#include <cstring>

#include "d3d8/device.h"
#include "d3dx8/glyph_cache.h"
#include "win32/win32_internal.h"

namespace headless {
namespace {

// Runs WinMain inside the test process on one static headless host, and feeds it input as host
// events aimed at the host's last window. RunWinMain hangs its callbacks on the host's pump and
// swap, so script code runs in the middle of the program's own message loop and presents. Input
// functions change the host's state first and then queue the event that reports it; with no
// window, no event is queued. The seam's error count and device list grow across runs, so a run
// compares them with their values at its start. EndProcess then clears the way for the next run.
host::HeadlessHost& Host() {
    static host::HeadlessHost instance;
    return instance;
}

// Pumps a program gets to act on the close request before a quit is posted for it. One that
// ignores WM_CLOSE would otherwise keep looping.
const int kPumpsToQuitAfterClose = 1000;

void PushWindowEvent(host::Event event) {
    event.window = MainWindow();
    if (event.window) Host().PushEvent(event);
}

// Pumps rise by one per call, so testing for equality makes each step happen once. With maxPumps
// at 200000, the close goes out at pump 200000 and the quit at 201000.
void EndOverrunRun(int pump, int maxPumps, Run* run) {
    if (pump == maxPumps) {
        run->overran = true;
        RequestClose();
    } else if (pump == maxPumps + kPumpsToQuitAfterClose) {
        // Sets the queue's quit flag directly, so it works even when no window is left to take a
        // close event.
        PostQuitMessage(0);
    }
}

}  // namespace

void Install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    host::SetHost(&Host());
}

Run RunWinMain(const Script& script) {
    Install();
    Run run;
    const int glErrorsBefore = seam::g_glErrors;
    const size_t devicesBefore = seam::g_devicesTaken.size();
    // Both callbacks hold references to run and script, so they are valid only while this call is
    // on the stack.
    Host().onPump = [&] {
        ++run.pumps;
        if (script.beforePump) script.beforePump(run.pumps);
        EndOverrunRun(run.pumps, script.maxPumps, &run);
    };
    Host().onSwap = [&] {
        ++run.frames;
        if (script.afterPresent) script.afterPresent(run.frames);
    };
    char commandLine[] = "";
    run.exitCode = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    // Must be read before EndProcess, which zeroes the window and class counts and would hide what
    // the program left behind.
    run.liveAtExit = seam::g_live;
    run.glErrors = seam::g_glErrors - glErrorsBefore;
    // With no new entry, the last one belongs to an earlier run, so the device name stays empty.
    if (seam::g_devicesTaken.size() > devicesBefore) run.device = seam::g_devicesTaken.back().taken;
    EndProcess();
    return run;
}

// As with a real window, the main window gets the move only when the cursor is over it.
void MoveCursor(int screenX, int screenY) {
    Host().MoveCursor({screenX, screenY});
    host::HeadlessWindow* window = MainWindow();
    if (!window) return;
    host::Point origin = window->ClientOrigin();
    host::Size size = window->ClientSize();
    // Widened to 64 bits so that extreme coordinates cannot overflow. A cursor at (130, 60) over a
    // client origin of (100, 50) gives (30, 10); a client 640 wide takes x from 0 to 639.
    const int64_t clientX = int64_t(screenX) - origin.x, clientY = int64_t(screenY) - origin.y;
    if (clientX < 0 || clientY < 0 || clientX >= size.width || clientY >= size.height) return;
    host::Point client{int(clientX), int(clientY)};
    host::Event event;
    event.type = host::Event::Type::MouseMove;
    event.position = client;
    PushWindowEvent(event);
}

void PressKey(host::Key key) {
    host::Event event;
    event.type = host::Event::Type::KeyDown;
    event.key = key;
    PushWindowEvent(event);
}

void ReleaseKey(host::Key key) {
    host::Event event;
    event.type = host::Event::Type::KeyUp;
    event.key = key;
    PushWindowEvent(event);
}

void ResizeClient(int width, int height) {
    host::HeadlessWindow* window = MainWindow();
    if (!window) return;
    window->SetClientSize({width, height});
    host::Event event;
    event.type = host::Event::Type::Resized;
    event.size = {width, height};
    PushWindowEvent(event);
}

void LoseWindowPixels() {
    if (host::HeadlessWindow* window = MainWindow()) window->LosePixels();
}

void LoseGlContext() {
    if (host::HeadlessWindow* window = MainWindow()) window->LoseContext();
}

void RestoreGlContext() {
    if (host::HeadlessWindow* window = MainWindow()) window->RestoreContext();
}

void ExposeWindow() {
    host::HeadlessWindow* window = MainWindow();
    if (!window) return;
    window->Expose();
    host::Event event;
    event.type = host::Event::Type::Exposed;
    PushWindowEvent(event);
}

std::vector<host::Rect> LastShownRects() {
    host::HeadlessWindow* window = MainWindow();
    return window ? window->shownLast() : std::vector<host::Rect>();
}

void RequestClose() {
    host::Event event;
    event.type = host::Event::Type::CloseRequested;
    PushWindowEvent(event);
}

void SetTickCount(uint64_t milliseconds) { Host().SetMilliseconds(milliseconds); }

void FrameNewWindows(const host::FrameExtents& frame) { Host().FrameNewWindows(frame); }

host::HeadlessWindow* MainWindow() { return Host().LastWindow(); }

// Fails when no device is alive, so a script reads its frames in afterPresent.
bool ReadFrame(Image* image) {
    d3d8::Device* device = d3d8::LiveDevice();
    return device && device->backend().ReadPresentedFrame(image);
}

seam::LiveObjects Live() { return seam::g_live; }

seam::Faults& FaultsToInject() { return seam::g_faults; }

HWND CreatePlainWindow(const char* name, int x, int y, int width, int height) {
    WNDCLASSEXA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = name;
    RegisterClassExA(&wc);  // fails, harmlessly, when an earlier window registered this name
    HWND window = CreateWindowExA(0, name, name, WS_OVERLAPPEDWINDOW, x, y, width, height,
                                  nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOW);
    return window;
}

D3DPRESENT_PARAMETERS WindowedParameters(HWND window) {
    D3DPRESENT_PARAMETERS pp;
    // Fields not set below stay zero, among them the back buffer's width and height.
    std::memset(&pp, 0, sizeof pp);
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    return pp;
}

void StartTrace() {
    seam::g_trace.clear();
    seam::g_tracing = true;
}

seam::Trace StopTrace() {
    seam::g_tracing = false;
    // The move leaves g_trace in an unspecified state, which the clear in StartTrace settles.
    return std::move(seam::g_trace);
}

void EndProcess() {
    win32::EndProcess();
    d3dx8::EndProcess();
    Host().Reset();
    // Faults last for one run only: set them before RunWinMain, and again for the next run.
    seam::g_faults = seam::Faults();
}

}  // namespace headless
