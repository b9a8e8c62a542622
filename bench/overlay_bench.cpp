// One DrawFrameRate call (create the font, format, draw, release) on the headless OpenGL
// device: with the process's glyph cache warm, and as the first call of a process.
#include <benchmark/benchmark.h>

#include <cstring>

#include "app/main_window.h"
#include "d3dx8/glyph_cache.h"
#include "overlay/frame_rate.h"
#include "testing.h"

namespace {

const int kCallsPerFrame = 256;  // then a present, outside the timing, so queued draws run

// The program's window and device, made directly rather than through WinMain.
class Device {
public:
    Device() {
        headless::Install();
        g_hWnd = headless::CreatePlainWindow("Overlay Bench", 100, 100, 600, 600);
        InitDevice(g_hWnd);
    }
    ~Device() {
        ReleaseDevice();
        headless::EndProcess();
    }
    bool ready() const { return g_pDevice != nullptr; }

    void BeginFrame() {
        g_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF333321, 1.0f, 0);
        g_pDevice->BeginScene();
    }
    void EndFrame() {
        g_pDevice->EndScene();
        g_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }
};

void BM_DrawFrameRateCached(benchmark::State& state) {
    Device device;
    if (!device.ready()) return state.SkipWithError("no device");
    device.BeginFrame();
    DrawFrameRate();  // fills the cache
    int calls = 0;
    for (auto _ : state) {
        DrawFrameRate();
        if (++calls % kCallsPerFrame == 0) {
            state.PauseTiming();
            device.EndFrame();
            device.BeginFrame();
            state.ResumeTiming();
        }
    }
    device.EndFrame();
}
BENCHMARK(BM_DrawFrameRateCached);

// Every call finds no font configuration, face or glyph, as the first call of a process.
void BM_DrawFrameRateFirstTime(benchmark::State& state) {
    Device device;
    if (!device.ready()) return state.SkipWithError("no device");
    for (auto _ : state) {
        state.PauseTiming();
        d3dx8::EndProcess();
        device.BeginFrame();
        state.ResumeTiming();
        DrawFrameRate();
        state.PauseTiming();
        device.EndFrame();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DrawFrameRateFirstTime)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
