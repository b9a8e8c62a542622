// The device front end: reference counts, render states, transforms, buffers and the checks
// of every call, in one place for every back end.
#pragma once

#include <memory>
#include <vector>

#include "d3d8/backend.h"
#include "d3d8/d3d8.h"

namespace d3d8 {

class Device;

// The vertex and index buffers share everything but their interface.
template <class Interface>
class Buffer final : public Interface {
public:
    Buffer(Device* device, UINT length, bool isIndexBuffer);
    DWORD AddRef() override { return ++references_; }
    DWORD Release() override;
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;

    UINT length() const { return static_cast<UINT>(bytes_.size()); }
    const uint8_t* bytes() const { return bytes_.data(); }
    uint32_t backendName() const { return backendName_; }

private:
    ~Buffer() override;

    DWORD references_ = 1;
    Device* device_;  // holds a reference, so the back end outlives the buffer
    std::vector<uint8_t> bytes_;
    uint32_t backendName_;
    bool isIndexBuffer_;
    bool locked_ = false;
    UINT lockOffset_ = 0;
    UINT lockSize_ = 0;
};

using VertexBuffer = Buffer<IDirect3DVertexBuffer8>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer8>;

class Device final : public IDirect3DDevice8 {
public:
    Device(IDirect3D8* direct3d, std::unique_ptr<Backend> backend, host::Size backBuffer,
           bool depthBuffer);

    DWORD AddRef() override { return ++references_; }
    DWORD Release() override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT Clear(DWORD count, const void* rects, DWORD flags, D3DCOLOR colour, float z,
                  DWORD stencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND destWindow,
                    const RGNDATA* dirtyRegion) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** buffer) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** buffer) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override;
    HRESULT SetVertexShader(DWORD handle) override;
    HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override;

    // The font object's entry (d3d8/text.h).
    HRESULT DrawText(TextDraw draw);

    Backend& backend() { return *backend_; }
    // The device holds no references to its bound buffers, so a buffer being freed unbinds
    // itself here.
    void Unbind(const void* buffer);

private:
    ~Device() override;
    bool IndicesFit(const IndexBuffer& indices, UINT startIndex, UINT count, UINT minIndex,
                    UINT numVertices, UINT vertexCount) const;
    DrawState CurrentDrawState() const;

    DWORD references_ = 1;
    IDirect3D8* direct3d_;  // holds a reference
    std::unique_ptr<Backend> backend_;
    host::Size backBuffer_;
    bool depthBuffer_;
    bool inScene_ = false;

    DWORD zEnable_;
    DWORD fillMode_ = D3DFILL_SOLID;
    DWORD cullMode_ = D3DCULL_CCW;
    DWORD lighting_ = TRUE;
    DWORD colourOp_ = D3DTOP_MODULATE;
    DWORD colourArg1_ = D3DTA_TEXTURE;
    DWORD colourArg2_ = D3DTA_CURRENT;
    D3DMATRIX world_, view_, projection_;

    VertexBuffer* stream_ = nullptr;
    UINT stride_ = 0;
    IndexBuffer* indices_ = nullptr;
    UINT baseVertex_ = 0;
    DWORD fvf_ = 0;
};

// Makes the Direct3D object. It picks among the devices in their order, and the table must
// outlive it. Direct3DCreate8 passes the build's table; tests pass tables of their own.
IDirect3D8* CreateDirect3D(const std::vector<DeviceBackend>& devices);

// The device that presented last, for the test seam's read-back; null when none is alive.
Device* LiveDevice();

}  // namespace d3d8
