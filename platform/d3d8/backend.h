// What a device back end implements. The front end (device.cpp) keeps every state, checks
// every call and hands a back end only draws that are valid; a back end just renders.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "d3d8/d3d8types.h"
#include "d3d8/text.h"
#include "host/host.h"
#include "seam.h"

namespace d3d8 {

// A frame read back: 0xAARRGGBB pixels, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Texture stage 0 reduced to what it can compute without textures: each argument is either
// the vertex colour or opaque white (an empty texture slot).
struct StageColour {
    enum class Op { SelectArg1, SelectArg2, Modulate };
    Op op = Op::Modulate;
    bool arg1IsDiffuse = false;
    bool arg2IsDiffuse = true;
};

struct DrawState {
    D3DMATRIX worldViewProj;  // row vectors: clip = (x, y, z, 1) x worldViewProj
    bool lighting = true;     // no lights exist, so a lit vertex is black with its own alpha
    bool depthTest = true;    // less-or-equal, with depth writes
    D3DFILLMODE fill = D3DFILL_SOLID;
    D3DCULL cull = D3DCULL_CCW;
    StageColour stage;
};

// One indexed triangle strip. Every index, plus baseVertex, names a vertex inside the vertex
// buffer.
struct StripDraw {
    DrawState state;
    uint32_t vertexBuffer = 0;  // the back end's handles of the buffers
    uint32_t indexBuffer = 0;
    // Whole CPU copies of both buffers, for back ends that draw on the CPU or build their own
    // buffers from them.
    const uint8_t* vertices = nullptr;
    const uint16_t* indices = nullptr;
    UINT stride = 0;
    int diffuseOffset = -1;  // byte offset of the packed colour in a vertex; -1: opaque white
    UINT baseVertex = 0;
    UINT minIndex = 0;  // every index lies in [minIndex, minIndex + numVertices)
    UINT numVertices = 0;
    UINT startIndex = 0;
    UINT indexCount = 0;
};

// When memory runs out, a per-frame call (Clear, DrawStrip, DrawText, Present) throws
// std::bad_alloc. The front end turns that into the call's failure. The next frame must still
// be drawn in full.
class Backend {
public:
    virtual ~Backend() = default;
    // Zero-filled, like the front end's copy, so that a buffer drawn before it is written
    // draws nothing rather than whatever the memory held.
    virtual uint32_t CreateBuffer(UINT length) = 0;
    virtual void UploadBuffer(uint32_t buffer, UINT offset, const uint8_t* data, UINT length) = 0;
    virtual void DestroyBuffer(uint32_t buffer) = 0;
    virtual void Clear(bool target, bool depth, D3DCOLOR colour, float z) = 0;
    virtual void DrawStrip(const StripDraw& draw) = 0;
    virtual void DrawText(const TextDraw& draw) = 0;
    virtual void Present() = 0;
    virtual bool ReadPresentedFrame(Image* image) = 0;
};

// Why a back end was not made, or would not be taken by the machine's choice.
struct Refusal {
    bool expected = false;  // the machine's choice skips it without saying so (no GPU)
    std::string reason;
};

// A device is asked for by name (MOUSEPICKING_DEVICE) or left to the machine's choice. The
// machine's choice takes only a back end that suits the machine.
enum class Asked { ByName, ByMachine };

// One device back end, as the device choice and the tests see it. When its fault switch is
// on, the back end refuses itself for the run, as on a machine that cannot run it. Its
// functions are told so, and each decides how far it gets before refusing.
struct DeviceBackend {
    const char* name;   // as MOUSEPICKING_DEVICE names it: "opengl"
    const char* title;  // as messages name it: "OpenGL"
    bool seam::Faults::*refusedBy;  // null: no fault refuses it
    // Whether the machine's choice may take it, found out without making it. Null: anywhere.
    bool (*mayRunHere)(bool refusedForThisRun, Refusal* refusal);
    std::unique_ptr<Backend> (*create)(const std::shared_ptr<host::Window>& window,
                                       host::Size backBuffer, bool depthBuffer, Asked asked,
                                       bool refusedForThisRun, Refusal* refusal);
};

// Every device back end, in the order the machine's choice tries them. The last one is taken
// when none of the others is. The table is in platform/d3d8/backends.cpp; the build's
// MOUSEPICKING_DEVICES lists the same back ends in the same order.
const std::vector<DeviceBackend>& DeviceBackends();

}  // namespace d3d8
