// Costs of the program's parts on its own device, headless: the sphere mesh (building,
// recolouring, drawing, beside an almost empty draw of the device) and the picking (the
// segment and the tests, and the whole selection pass). The benchmarks run inside the
// program, after its start-up and before its first frame.
#include <benchmark/benchmark.h>

#include "app/main_window.h"
#include "picking/hit_test.h"
#include "picking/pick_ray.h"
#include "picking/pick_scene.h"
#include "render/frame.h"
#include "scene/sphere_mesh.h"
#include "testing.h"

namespace {

// Each iteration gets a frame of its own so the device never queues unbounded work.
void InFrames(benchmark::State& state, void (*draw)(int)) {
    int calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF333321, 1.0f, 0);
        g_pDevice->BeginScene();
        state.ResumeTiming();
        draw(calls++);
        state.PauseTiming();
        g_pDevice->EndScene();
        g_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
}

void BM_Create(benchmark::State& state) {
    for (auto _ : state) {
        SphereMesh mesh;
        mesh.Create(g_pDevice);
        mesh.Release();
    }
}
BENCHMARK(BM_Create);

void BM_SetColour(benchmark::State& state) {
    D3DCOLOR colour = 0xFF000000;
    for (auto _ : state) g_sphere.SetColour(colour++);
}
BENCHMARK(BM_SetColour);

void BM_Render(benchmark::State& state) {
    InFrames(state, [](int) { g_sphere.Render(); });
}
BENCHMARK(BM_Render);

void BM_SetColourThenRender(benchmark::State& state) {
    InFrames(state, [](int call) {
        g_sphere.SetColour(call & 1 ? 0xFFFFFF00 : 0xFF00FF00);
        g_sphere.Render();
    });
}
BENCHMARK(BM_SetColourThenRender);

// The device's own floor for one draw call: a single triangle of the same buffers.
void BM_DeviceDrawOneTriangle(benchmark::State& state) {
    g_sphere.Render();  // binds the buffers and states
    InFrames(state, [](int) {
        g_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, g_sphere.m_nVertices, 0, 1);
    });
}
BENCHMARK(BM_DeviceDrawOneTriangle);

void BM_PickingWork(benchmark::State& state) {
    int x = 0;
    for (auto _ : state) {
        D3DXVECTOR3 vA, vB;
        BuildPickRay(x++ % 600, 300, &vA, &vB);
        bool hitA = SegmentHitsSphere(vA, vB, g_vSphereA, 0.5f);
        bool hitB = SegmentHitsSphere(vA, vB, g_vSphereB, 1.5f);
        benchmark::DoNotOptimize(hitA);
        benchmark::DoNotOptimize(hitB);
    }
}
BENCHMARK(BM_PickingWork);

void BM_SelectionPass(benchmark::State& state) {
    InFrames(state, [](int) { RenderPickScene(); });
}
BENCHMARK(BM_SelectionPass);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    headless::Install();
    headless::Script script;
    script.beforePump = [](int pump) {
        if (pump != 1) return;
        SetupCamera();
        benchmark::RunSpecifiedBenchmarks();
        headless::RequestClose();
    };
    return headless::RunWinMain(script).exitCode;
}
