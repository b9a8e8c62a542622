// The program's window and 3D device for the benchmarks. They are made directly, not through
// WinMain, on the device the benchmark is named after, and the device taken is checked.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main_window.h"
#include "testing.h"
#include "tests/support/devices.h"
#include "tests/support/scene.h"

namespace bench {

// Every frame's clear colour differs from the one before, so the software device draws the
// frame instead of finding it in the last frame's record.
inline D3DCOLOR DifferingClearColour(unsigned frame) { return 0xFF333300 | (frame & 0xFF); }
const D3DCOLOR kRepeatedClearColour = scene::Opaque(scene::kClear);

// A benchmark registered for each device, named after it: "BM_Render/software".
template <class Function>
void RegisterOnEachDevice(const char* name, Function function,
                          benchmark::TimeUnit unit = benchmark::kNanosecond) {
    for (const char* device : devices::kAll) {
        benchmark::RegisterBenchmark((std::string(name) + "/" + device).c_str(), function, device)
            ->Unit(unit);
    }
}

class Device {
public:
    explicit Device(const char* device) : forced_(device) {
        headless::Install();
        g_hWnd = headless::CreatePlainWindow("Benchmark", 100, 100, 600, 600);
        const size_t devicesBefore = seam::g_devicesTaken.size();
        InitDevice(g_hWnd);
        CheckTaken(device, devicesBefore);
    }
    ~Device() {
        ReleaseDevice();
        headless::EndProcess();
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    void BeginFrame(D3DCOLOR clearColour) {
        g_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColour, 1.0f, 0);
        g_pDevice->BeginScene();
    }
    void EndFrame() {
        g_pDevice->EndScene();
        g_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }

private:
    // A timing taken on another device than the one in the benchmark's name is worse than none.
    static void CheckTaken(const char* asked, size_t devicesBefore) {
        const bool made = seam::g_devicesTaken.size() > devicesBefore;
        const std::string taken = made ? seam::g_devicesTaken[devicesBefore].taken : "no device";
        if (made && taken == asked && g_pDevice) return;
        std::fprintf(stderr, "benchmark: asked for the %s device, got %s\n", asked,
                     taken.c_str());
        std::abort();
    }

    devices::Forced forced_;
};

}  // namespace bench
