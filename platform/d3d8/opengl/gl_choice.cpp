// Whether the OpenGL back end suits this machine, and making it for a window.
#include "d3d8/gpu_nodes.h"
#include "d3d8/opengl/gl_backend.h"

namespace d3d8 {
namespace {

const char kRefusedForThisRun[] = "refused for this run";

#ifndef __EMSCRIPTEN__

// Answers without loading OpenGL.
bool HasGpuDeviceNode() {
    switch (seam::g_faults.gpuNodes) {
        case seam::GpuNodes::None: return false;
        case seam::GpuNodes::Some: return true;
        case seam::GpuNodes::AsFound: break;
    }
    return AnyGpuDeviceNode();
}
#endif

}  // namespace

// Decides without giving the window a context. The probe makes a context of its own; when the
// answer is no, that context is gone again, and the driver's threads with it. When a fault
// refuses OpenGL for the run, the probe cannot get a context either.
bool OpenGlMayRunHere(bool refusedForThisRun, Refusal* refusal) {
#ifndef __EMSCRIPTEN__  // a page sees none of the machine's devices: only the probe can tell
    if (!HasGpuDeviceNode()) {
        refusal->expected = true;
        refusal->reason = "no GPU";
        return false;
    }
#endif
    SEAM_TRACE("OpenGL probe");
    if (refusedForThisRun) {
        refusal->reason = kRefusedForThisRun;
        return false;
    }
    std::string renderer;
    switch (host::CurrentHost().ProbeGlRenderer(&renderer, &refusal->reason)) {
        case host::GlProbe::Answered:
            refusal->expected = IsSoftwareRasterizer(renderer.c_str());
            refusal->reason = "the OpenGL renderer is " + renderer;
            return !refusal->expected;
        case host::GlProbe::NoOpenGl: return false;
        case host::GlProbe::CannotTell: return true;
    }
    return false;
}

// The probe and the window's own context may still disagree, so the machine's choice accepts
// only a hardware renderer here too.
std::unique_ptr<Backend> CreateOpenGl(const std::shared_ptr<host::Window>& window,
                                      host::Size backBuffer, bool depthBuffer, Asked asked,
                                      bool refusedForThisRun, Refusal* refusal) {
    SEAM_TRACE("OpenGL context for the window");
    if (refusedForThisRun) {
        refusal->reason = kRefusedForThisRun;
        return nullptr;
    }
    *refusal = Refusal{};
    return CreateGlBackend(window, backBuffer, depthBuffer, asked, refusal);
}

}  // namespace d3d8
