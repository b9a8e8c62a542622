// Whether the OpenGL back end suits this machine, and making it for a window.
#ifndef __EMSCRIPTEN__
#include <glob.h>
#endif

#include "d3d8/opengl/gl_backend.h"

namespace d3d8 {
namespace {

const char kRefusedForThisRun[] = "refused for this run";

#ifndef __EMSCRIPTEN__

// A GPU shows itself as a DRM render node, or as NVIDIA's own device where its DRM module is
// not loaded. Without either, Mesa would draw OpenGL on the CPU: known without loading it.
bool HasGpuDeviceNode() {
    switch (seam::g_faults.gpuNodes) {
        case seam::GpuNodes::None: return false;
        case seam::GpuNodes::Some: return true;
        case seam::GpuNodes::AsFound: break;
    }
    bool found = false;
    for (const char* pattern : {"/dev/dri/renderD*", "/dev/nvidia[0-9]*"}) {
        glob_t nodes{};
        found = found || glob(pattern, 0, nullptr, &nodes) == 0;
        globfree(&nodes);
    }
    return found;
}
#endif

}  // namespace

// Learnt without giving the window a context: a probe context that says otherwise is gone
// again with the driver's threads. Refused for the run, no context can be had for the probe.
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
