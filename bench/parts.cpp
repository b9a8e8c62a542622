// Costs of the program's parts on each device, headless: the sphere mesh (building,
// recolouring, drawing, beside an almost empty draw of the device) and the picking (the
// segment and the tests, and the whole selection pass). Each benchmark is named after the
// device it runs on, with the window, device, scene and camera set up as WinMain sets them.
// A frame differs from the one before unless the benchmark is named a repeated frame. A
// benchmark of drawing times whole frames, clear and present included, since the software
// device draws a frame at its present: BM_DeviceDrawOneTriangle is the frame with (almost)
// nothing drawn.
#include <benchmark/benchmark.h>

#include "bench/bench_device.h"
#include "picking/hit_test.h"
#include "picking/pick_ray.h"
#include "picking/pick_scene.h"
#include "render/frame.h"
#include "scene/scene.h"
#include "scene/sphere_mesh.h"

namespace {

// The program before its first frame, with the cursor resting on the small sphere.
class Program {
public:
    explicit Program(const char* device) : device_(device) {
        CreateScene();
        SetupCamera();
        headless::MoveCursor(400, 400);
    }
    ~Program() { ReleaseScene(); }

    bench::Device& device() { return device_; }

private:
    bench::Device device_;
};

enum class Frames { Differing, Repeated };

// Each iteration is a frame of its own, so the device never queues unbounded work.
void InFrames(benchmark::State& state, Program& program, Frames frames, void (*draw)(int)) {
    int frame = 0;
    for (auto _ : state) {
        program.device().BeginFrame(frames == Frames::Differing
                                        ? bench::DifferingClearColour(frame)
                                        : bench::kRepeatedClearColour);
        draw(frame++);
        program.device().EndFrame();
    }
}

void BM_Create(benchmark::State& state, const char* device) {
    Program program(device);
    for (auto _ : state) {
        SphereMesh mesh;
        mesh.Create(g_pDevice);
        mesh.Release();
    }
}

void BM_SetColour(benchmark::State& state, const char* device) {
    Program program(device);
    D3DCOLOR colour = 0xFF000000;
    for (auto _ : state) g_sphere.SetColour(colour++);
}

void BM_Render(benchmark::State& state, const char* device) {
    Program program(device);
    InFrames(state, program, Frames::Differing, [](int) { g_sphere.Render(); });
}

// On the software device this times the comparison with the last frame's record, not drawing.
void BM_Render_RepeatedFrame(benchmark::State& state, const char* device) {
    Program program(device);
    InFrames(state, program, Frames::Repeated, [](int) { g_sphere.Render(); });
}

void BM_SetColourThenRender(benchmark::State& state, const char* device) {
    Program program(device);
    InFrames(state, program, Frames::Differing, [](int frame) {
        g_sphere.SetColour(frame & 1 ? 0xFFFFFF00 : 0xFF00FF00);
        g_sphere.Render();
    });
}

// The device's own floor for one draw call: a single triangle of the same buffers.
void BM_DeviceDrawOneTriangle(benchmark::State& state, const char* device) {
    Program program(device);
    g_sphere.Render();  // binds the buffers and states
    InFrames(state, program, Frames::Differing, [](int) {
        g_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, g_sphere.m_nVertices, 0, 1);
    });
}

void BM_PickingWork(benchmark::State& state, const char* device) {
    Program program(device);
    int x = 0;
    for (auto _ : state) {
        D3DXVECTOR3 vA, vB;
        BuildPickRay(x++ % 600, 300, &vA, &vB);
        for (int i = 0; i < g_nPickSpheres; ++i) {
            const PickSphere& sphere = g_pickSpheres[i];
            bool hit = SegmentHitsSphere(vA, vB, sphere.vCentre, sphere.fRadius);
            benchmark::DoNotOptimize(hit);
        }
    }
}

void BM_SelectionPass(benchmark::State& state, const char* device) {
    Program program(device);
    InFrames(state, program, Frames::Differing, [](int) { RenderPickScene(); });
}

// The pointer onto sphere A's centre for even jumps, onto a point on no sphere for odd ones.
void JumpPointer(int jump) {
    const scene::Pixel onA = scene::Centre(scene::kSphereA, scene::kClientSize, scene::kClientSize);
    const int offset = jump % 2 ? scene::kClientSize / 4 : 0;
    headless::MoveCursor(100 + onA.x + offset, 100 + onA.y + offset);
}

// The program's whole frame, overlay included, as its loop draws it while the pointer jumps
// between sphere A's centre and a point on no sphere (what a user waits for), and while the
// pointer rests (the loop's pass that a move has to wait out).
void BM_RenderFrame_PointerJumps(benchmark::State& state, const char* device) {
    Program program(device);
    int frame = 0;
    for (auto _ : state) {
        JumpPointer(frame++);
        RenderFrame();
    }
}

void BM_RenderFrame_PointerJumpsAfterRest(benchmark::State& state, const char* device) {
    Program program(device);
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 300; ++i) RenderFrame();
        JumpPointer(frame++);
        state.ResumeTiming();
        RenderFrame();
    }
}

void BM_RenderFrame_PointerResting(benchmark::State& state, const char* device) {
    Program program(device);
    for (auto _ : state) RenderFrame();
}

}  // namespace

int main(int argc, char** argv) {
    bench::RegisterOnEachDevice("BM_Create", BM_Create);
    bench::RegisterOnEachDevice("BM_SetColour", BM_SetColour);
    bench::RegisterOnEachDevice("BM_Render", BM_Render);
    bench::RegisterOnEachDevice("BM_Render_RepeatedFrame", BM_Render_RepeatedFrame);
    bench::RegisterOnEachDevice("BM_SetColourThenRender", BM_SetColourThenRender);
    bench::RegisterOnEachDevice("BM_DeviceDrawOneTriangle", BM_DeviceDrawOneTriangle);
    bench::RegisterOnEachDevice("BM_PickingWork", BM_PickingWork);
    bench::RegisterOnEachDevice("BM_SelectionPass", BM_SelectionPass);
    bench::RegisterOnEachDevice("BM_RenderFrame_PointerJumps", BM_RenderFrame_PointerJumps);
    bench::RegisterOnEachDevice("BM_RenderFrame_PointerJumpsAfterRest",
                                BM_RenderFrame_PointerJumpsAfterRest);
    bench::RegisterOnEachDevice("BM_RenderFrame_PointerResting", BM_RenderFrame_PointerResting);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
