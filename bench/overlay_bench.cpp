// One DrawFrameRate call (create the font, format, draw, release) on each headless device:
// with the process's glyph cache warm, and as the first call of a process. Every frame
// differs from the one before, so the software device draws each call.
#include <benchmark/benchmark.h>

#include "bench/bench_device.h"
#include "d3dx8/glyph_cache.h"
#include "overlay/frame_rate.h"

namespace {

// After this many calls comes a present, which is timed too: the software device draws the
// calls there, with the frame's clear, which the calls share.
const int kCallsPerFrame = 256;

void BM_DrawFrameRateCached(benchmark::State& state, const char* deviceName) {
    bench::Device device(deviceName);
    unsigned frame = 0;
    device.BeginFrame(bench::DifferingClearColour(frame++));
    DrawFrameRate();  // fills the cache
    int calls = 0;
    for (auto _ : state) {
        DrawFrameRate();
        if (++calls % kCallsPerFrame == 0) {
            device.EndFrame();
            state.PauseTiming();
            device.BeginFrame(bench::DifferingClearColour(frame++));
            state.ResumeTiming();
        }
    }
    device.EndFrame();
}

// Every call finds no font configuration, face or glyph loaded, like a process's first call.
void BM_DrawFrameRateFirstTime(benchmark::State& state, const char* deviceName) {
    bench::Device device(deviceName);
    unsigned frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        d3dx8::EndProcess();
        device.BeginFrame(bench::DifferingClearColour(frame++));
        state.ResumeTiming();
        DrawFrameRate();
        state.PauseTiming();
        device.EndFrame();
        state.ResumeTiming();
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::RegisterOnEachDevice("BM_DrawFrameRateCached", BM_DrawFrameRateCached);
    bench::RegisterOnEachDevice("BM_DrawFrameRateFirstTime", BM_DrawFrameRateFirstTime,
                                benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
