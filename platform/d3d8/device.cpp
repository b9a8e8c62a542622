// The device front end and its buffers.
#include "d3d8/device.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "seam.h"

namespace d3d8 {
namespace {

// Set by the device constructor and again by each Present. A new device therefore counts as live
// before its first frame, and with two devices the pointer follows the one that presents. It owns
// nothing: the destructor clears it only if it still points at the dying device.
Device* g_liveDevice = nullptr;

// SetVertexShader refuses a code with any bit outside this set, so FvfSize and DiffuseOffset need
// to know only these three fields.
const DWORD kSupportedFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;

// The least stride a vertex of this format can have. Position and normal are three floats each and
// the colour is one packed DWORD, so all three together give 12 + 12 + 4 = 28 bytes.
UINT FvfSize(DWORD fvf) {
    UINT size = 0;
    if (fvf & D3DFVF_XYZ) size += 12;
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    return size;
}

// Fields lie in the order position, normal, colour. The colour starts at 24 after a normal and at
// 12 without one. The position is taken for granted, because SetVertexShader demands it.
int DiffuseOffset(DWORD fvf) {
    if (!(fvf & D3DFVF_DIFFUSE)) return -1;
    return (fvf & D3DFVF_NORMAL) ? 24 : 12;
}

D3DMATRIX Identity() {
    D3DMATRIX identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    return identity;
}

// Row vectors, like the maths library's product. The terms are summed in the same order, so
// both give the same floats for a transform.
D3DMATRIX Product(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX product;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            product.m[row][col] = a.m[row][0] * b.m[0][col] + a.m[row][1] * b.m[1][col] +
                                  a.m[row][2] * b.m[2][col] + a.m[row][3] * b.m[3][col];
        }
    }
    return product;
}

// A buffer's call as the trace names it: "VertexBuffer::Lock".
std::string BufferCall(bool isIndexBuffer, const char* call) {
    return std::string(isIndexBuffer ? "IndexBuffer" : "VertexBuffer") + call;
}

// Refusing every other argument lets CurrentDrawState treat whatever is not D3DTA_TEXTURE as the
// vertex colour.
bool IsStageArgument(DWORD arg) {
    return arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT || arg == D3DTA_TEXTURE;
}

// Wraps the calls made every frame. When memory runs out, the back end drops what the call
// would have drawn and the call fails. It must not throw through a program that checks nothing.
template <class Call>
HRESULT CallOfAFrame(Call call) {
    // Only memory exhaustion is turned into a result; an exception of another type still passes
    // through to the caller.
    try {
        call();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

}  // namespace

// ---- Buffers --------------------------------------------------------------------------------

template <class Interface>
Buffer<Interface>::Buffer(Device* device, UINT length, bool isIndexBuffer)
    : device_(device),
      bytes_(length),
      backendName_(device->backend().CreateBuffer(length)),
      isIndexBuffer_(isIndexBuffer) {
    // Taken in the body, after the byte copy and the back end's buffer exist. If either throws,
    // the destructor does not run, so neither this reference nor the live count may have been
    // touched yet.
    device_->AddRef();
    (isIndexBuffer_ ? seam::g_live.indexBuffers : seam::g_live.vertexBuffers)++;
}

template <class Interface>
Buffer<Interface>::~Buffer() {
    SEAM_TRACE(BufferCall(isIndexBuffer_, " destroyed"));
    // Order matters from here on. The device must forget the buffer before its memory goes, and
    // the back end must still exist to destroy its half. The device's Release comes last because
    // it may drop the final reference and delete the device together with its back end.
    device_->Unbind(this);
    device_->backend().DestroyBuffer(backendName_);
    (isIndexBuffer_ ? seam::g_live.indexBuffers : seam::g_live.vertexBuffers)--;
    device_->Release();
}

template <class Interface>
DWORD Buffer<Interface>::Release() {
    SEAM_TRACE(BufferCall(isIndexBuffer_, "::Release"));
    // The count is copied to a local because the member no longer exists after the delete.
    DWORD remaining = --references_;
    if (remaining == 0) delete this;
    return remaining;
}

template <class Interface>
HRESULT Buffer<Interface>::Lock(UINT offset, UINT size, BYTE** data, DWORD flags) {
    SEAM_TRACE(BufferCall(isIndexBuffer_, "::Lock"), offset, size, flags);
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    // One lock at a time: there is a single saved range, which Unlock needs in order to know what
    // to upload.
    if (locked_ || seam::g_faults.refuseLock) return D3DERR_INVALIDCALL;
    // Must come before the subtractions below, since length() - offset is unsigned and would wrap
    // for an offset past the end.
    if (offset > length()) return D3DERR_INVALIDCALL;
    // Size 0 means the rest of the buffer: with a length of 96 and an offset of 24 it becomes 72.
    // Comparing the size with what remains, rather than adding it to the offset, avoids overflow.
    if (size == 0) size = length() - offset;
    if (size > length() - offset) return D3DERR_INVALIDCALL;
    locked_ = true;
    lockOffset_ = offset;
    lockSize_ = size;
    *data = bytes_.data() + offset;
    return D3D_OK;
}

template <class Interface>
HRESULT Buffer<Interface>::Unlock() {
    SEAM_TRACE(BufferCall(isIndexBuffer_, "::Unlock"));
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    // Only the locked range goes to the back end. The caller has been writing straight into
    // bytes_, so the CPU copy already holds the new data.
    device_->backend().UploadBuffer(backendName_, lockOffset_, bytes_.data() + lockOffset_,
                                    lockSize_);
    return D3D_OK;
}

// The member functions are defined in this source file, so both instantiations are made here for
// other files to link against.
template class Buffer<IDirect3DVertexBuffer8>;
template class Buffer<IDirect3DIndexBuffer8>;

// ---- Device ---------------------------------------------------------------------------------

Device::Device(IDirect3D8* direct3d, std::unique_ptr<Backend> backend, host::Size backBuffer,
               bool depthBuffer)
    : direct3d_(direct3d),
      backend_(std::move(backend)),
      backBuffer_(backBuffer),
      depthBuffer_(depthBuffer),
      zEnable_(depthBuffer ? D3DZB_TRUE : D3DZB_FALSE),
      world_(Identity()),
      view_(Identity()),
      projection_(Identity()) {
    // Matched by the Release at the end of the destructor, so the Direct3D object lives at least
    // as long as its devices.
    direct3d_->AddRef();
    seam::g_live.devices++;
    g_liveDevice = this;
}

Device::~Device() {
    SEAM_TRACE("Device destroyed");
    if (g_liveDevice == this) g_liveDevice = nullptr;
    // Destroyed explicitly, so that the back end is gone before the live count drops and the
    // Direct3D object is released.
    backend_.reset();
    seam::g_live.devices--;
    direct3d_->Release();
}

DWORD Device::Release() {
    SEAM_TRACE("Device::Release");
    DWORD remaining = --references_;
    if (remaining == 0) delete this;
    return remaining;
}

// A pointer left behind would be read by the next draw. Cleared, it makes DrawIndexedPrimitive
// fail until another buffer is bound.
void Device::Unbind(const void* buffer) {
    if (stream_ == buffer) stream_ = nullptr;
    if (indices_ == buffer) indices_ = nullptr;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    SEAM_TRACE("SetRenderState", state, value);
    switch (state) {
        case D3DRS_ZENABLE:
            if (value > D3DZB_TRUE) return D3DERR_INVALIDCALL;
            zEnable_ = value;
            return D3D_OK;
        case D3DRS_FILLMODE:
            // The range checks here and for the cull mode are what allow CurrentDrawState to cast
            // the stored values back to their enums.
            if (value < D3DFILL_POINT || value > D3DFILL_SOLID) return D3DERR_INVALIDCALL;
            fillMode_ = value;
            return D3D_OK;
        case D3DRS_CULLMODE:
            if (value < D3DCULL_NONE || value > D3DCULL_CCW) return D3DERR_INVALIDCALL;
            cullMode_ = value;
            return D3D_OK;
        case D3DRS_LIGHTING:
            lighting_ = value;
            return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    SEAM_TRACE("SetTextureStageState", stage, type, value);
    if (stage != 0) return D3DERR_INVALIDCALL;  // no textures exist, so stage 0 is the only one
    switch (type) {
        case D3DTSS_COLOROP:
            if (value < D3DTOP_DISABLE || value > D3DTOP_MODULATE) return D3DERR_INVALIDCALL;
            colourOp_ = value;
            return D3D_OK;
        case D3DTSS_COLORARG1:
        case D3DTSS_COLORARG2:
            if (!IsStageArgument(value)) return D3DERR_INVALIDCALL;
            (type == D3DTSS_COLORARG1 ? colourArg1_ : colourArg2_) = value;
            return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    SEAM_TRACE("SetTransform", state);
    if (!matrix) return D3DERR_INVALIDCALL;
    switch (state) {
        case D3DTS_WORLD: world_ = *matrix; return D3D_OK;
        case D3DTS_VIEW: view_ = *matrix; return D3D_OK;
        case D3DTS_PROJECTION: projection_ = *matrix; return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

// Returns the matrix exactly as last set, or the identity before that. BuildPickRay inverts the
// view it reads here, so the view has to be set before picking.
HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    SEAM_TRACE("GetTransform", state);
    if (!matrix) return D3DERR_INVALIDCALL;
    switch (state) {
        case D3DTS_WORLD: *matrix = world_; return D3D_OK;
        case D3DTS_VIEW: *matrix = view_; return D3D_OK;
        case D3DTS_PROJECTION: *matrix = projection_; return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT Device::Clear(DWORD count, const void* rects, DWORD flags, D3DCOLOR colour, float z,
                      DWORD stencil) {
    SEAM_TRACE("Clear", count, rects != nullptr, flags, colour, z, stencil);
    // Only whole-surface clears are offered; a list of rectangles is refused rather than ignored.
    if (count != 0 || rects) return D3DERR_INVALIDCALL;
    if (flags == 0 || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER))) return D3DERR_INVALIDCALL;
    bool depth = (flags & D3DCLEAR_ZBUFFER) != 0;
    // The depth is checked only when it will be used. Writing the range test as a negated "inside"
    // also refuses NaN, which fails both comparisons.
    if (depth && (!depthBuffer_ || !(z >= 0.0f && z <= 1.0f))) return D3DERR_INVALIDCALL;
    return CallOfAFrame([&] { backend_->Clear((flags & D3DCLEAR_TARGET) != 0, depth, colour, z); });
}

HRESULT Device::BeginScene() {
    SEAM_TRACE("BeginScene");
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    SEAM_TRACE("EndScene");
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

HRESULT Device::Present(const RECT* source, const RECT* dest, HWND destWindow,
                        const RGNDATA* dirtyRegion) {
    SEAM_TRACE("Present");
    if (source || dest || destWindow || dirtyRegion) return D3DERR_INVALIDCALL;
    g_liveDevice = this;
    return CallOfAFrame([&] { backend_->Present(); });
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer8** buffer) {
    SEAM_TRACE("CreateVertexBuffer", length, usage, fvf, pool);
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    if (seam::g_faults.refuseVertexBuffer) return D3DERR_OUTOFVIDEOMEMORY;
    // The constructor allocates the CPU copy and asks the back end for its buffer. If memory runs
    // out in either, the caller gets a failure code and the null stored above.
    try {
        *buffer = new VertexBuffer(this, length, false);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer8** buffer) {
    SEAM_TRACE("CreateIndexBuffer", length, usage, format, pool);
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // At least one 16-bit index must fit. An odd length is accepted, but IndicesFit halves it
    // rounding down, so the last byte is never used.
    if (length < 2 || format != D3DFMT_INDEX16 || pool > D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    if (seam::g_faults.refuseIndexBuffer) return D3DERR_OUTOFVIDEOMEMORY;
    try {
        *buffer = new IndexBuffer(this, length, true);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
    SEAM_TRACE("SetStreamSource", stream, buffer != nullptr, stride);
    if (stream != 0) return D3DERR_INVALIDCALL;
    // No reference is taken; the buffer unbinds itself when destroyed. Null unbinds the stream.
    // The stride is checked at draw time, because the vertex format may be set before or after it.
    stream_ = static_cast<VertexBuffer*>(buffer);
    stride_ = stride;
    return D3D_OK;
}

HRESULT Device::SetVertexShader(DWORD handle) {
    SEAM_TRACE("SetVertexShader", handle);
    // The handle is read as a vertex format code. Since position is required, an accepted code is
    // never 0, and fvf_ == 0 can mean that no format has been set.
    if (!(handle & D3DFVF_XYZ) || (handle & ~kSupportedFvf)) return D3DERR_INVALIDCALL;
    fvf_ = handle;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex) {
    SEAM_TRACE("SetIndices", buffer != nullptr, baseVertex);
    indices_ = static_cast<IndexBuffer*>(buffer);
    baseVertex_ = baseVertex;
    return D3D_OK;
}

bool Device::IndicesFit(const IndexBuffer& indices, UINT startIndex, UINT count, UINT minIndex,
                        UINT numVertices, UINT vertexCount) const {
    // Summed in 64 bits so that a huge start cannot wrap into range: 0xFFFFFFFF + 3 would be 2 in
    // 32 bits.
    uint64_t end = uint64_t(startIndex) + count;
    if (end > indices.length() / 2) return false;
    uint64_t rangeEnd = uint64_t(minIndex) + numVertices;
    // Checks the declared range once for all indices. With minIndex 10, numVertices 4 and a base
    // vertex of 100, indices 10 to 13 are allowed and the buffer must hold at least 114 vertices.
    if (uint64_t(baseVertex_) + rangeEnd > vertexCount) return false;
    uint16_t index;
    // Each index must keep to the declared range, as StripDraw promises the back ends. The cost is
    // one pass over the strip's indices per draw.
    for (uint64_t i = startIndex; i < end; ++i) {
        std::memcpy(&index, indices.bytes() + 2 * i, 2);
        if (index < minIndex || index >= rangeEnd) return false;
    }
    return true;
}

DrawState Device::CurrentDrawState() const {
    DrawState state;
    // World is applied first because vectors are rows multiplied from the left. The product is
    // rebuilt for each draw, so a transform set between two draws affects only the second.
    state.worldViewProj = Product(Product(world_, view_), projection_);
    state.lighting = lighting_ != FALSE;
    state.depthTest = zEnable_ != D3DZB_FALSE;
    state.fill = static_cast<D3DFILLMODE>(fillMode_);
    state.cull = static_cast<D3DCULL>(cullMode_);
    // Stage 0's current colour is the vertex colour; a disabled stage passes it through.
    using Op = StageColour::Op;
    // Disable and SelectArg1 both end up as SelectArg1; for Disable the next line forces that
    // argument to the vertex colour. By default the stage modulates an empty texture, which is
    // white, with the vertex colour, and so yields the vertex colour.
    state.stage.op = colourOp_ == D3DTOP_SELECTARG2 ? Op::SelectArg2
                     : colourOp_ == D3DTOP_MODULATE ? Op::Modulate
                                                    : Op::SelectArg1;
    state.stage.arg1IsDiffuse = colourOp_ == D3DTOP_DISABLE || colourArg1_ != D3DTA_TEXTURE;
    state.stage.arg2IsDiffuse = colourArg2_ != D3DTA_TEXTURE;
    return state;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                     UINT startIndex, UINT primitiveCount) {
    SEAM_TRACE("DrawIndexedPrimitive", type, minIndex, numVertices, startIndex, primitiveCount);
    if (type != D3DPT_TRIANGLESTRIP || !inScene_ || primitiveCount == 0) return D3DERR_INVALIDCALL;
    // An accepted format is at least 12 bytes, so passing this test also means the stride is not 0
    // when it divides the length below.
    if (!stream_ || !indices_ || fvf_ == 0 || stride_ < FvfSize(fvf_)) return D3DERR_INVALIDCALL;
    // A strip of n triangles uses n + 2 indices. The next test catches the wrap: a count of
    // 0xFFFFFFFF would give 1.
    UINT indexCount = primitiveCount + 2;
    if (indexCount < primitiveCount) return D3DERR_INVALIDCALL;
    // Rounds down, so a partial vertex at the end does not count: 100 bytes at a stride of 28 hold
    // 3.
    UINT vertexCount = stream_->length() / stride_;
    if (!IndicesFit(*indices_, startIndex, indexCount, minIndex, numVertices, vertexCount))
        return D3DERR_INVALIDCALL;

    // The draw borrows the buffers' CPU copies by pointer; it neither copies the data nor holds a
    // reference to the buffers.
    StripDraw draw;
    draw.state = CurrentDrawState();
    draw.vertexBuffer = stream_->backendName();
    draw.indexBuffer = indices_->backendName();
    draw.vertices = stream_->bytes();
    draw.indices = reinterpret_cast<const uint16_t*>(indices_->bytes());
    draw.stride = stride_;
    draw.diffuseOffset = DiffuseOffset(fvf_);
    draw.baseVertex = baseVertex_;
    draw.minIndex = minIndex;
    draw.numVertices = numVertices;
    draw.startIndex = startIndex;
    draw.indexCount = indexCount;
    return CallOfAFrame([&] { backend_->DrawStrip(draw); });
}

HRESULT Device::DrawText(TextDraw draw) {
    if (!inScene_) return D3DERR_INVALIDCALL;
    // Cuts the clip rectangle to the back buffer, in this call's own copy of the draw. On a 640 x
    // 480 buffer, left -10, top 470, right 700, bottom 500 becomes 0, 470, 640, 480.
    draw.clip.left = std::max<LONG>(draw.clip.left, 0);
    draw.clip.top = std::max<LONG>(draw.clip.top, 0);
    draw.clip.right = std::min<LONG>(draw.clip.right, backBuffer_.width);
    draw.clip.bottom = std::min<LONG>(draw.clip.bottom, backBuffer_.height);
    bool clipIsEmpty = draw.clip.left >= draw.clip.right || draw.clip.top >= draw.clip.bottom;
    // Text with nothing to show succeeds without reaching the back end, which therefore gets at
    // least one quad and a clip rectangle that is not empty.
    if (draw.quadCount == 0 || clipIsEmpty) return D3D_OK;
    return CallOfAFrame([&] { backend_->DrawText(draw); });
}

// Every device comes from our CreateDevice, so the front end is behind the interface.
HRESULT DrawText(IDirect3DDevice8* device, const TextDraw& draw) {
    return static_cast<Device*>(device)->DrawText(draw);
}

Device* LiveDevice() { return g_liveDevice; }

}  // namespace d3d8
