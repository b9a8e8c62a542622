// Our stand-in for the Direct3D 8 subset the program uses: the Direct3D object, the device and
// its vertex and index buffers, as reference-counted interfaces. Behind them one front end
// keeps the device state and checks every call; a back end draws: OpenGL 3.3 core, or our
// software rasterizer.
//
// Conventions, as in the original API: matrices are row-major and points are row vectors;
// clip-space depth runs from 0 to w; pixel centres lie on integer screen coordinates with the
// origin at the top-left corner of the back buffer.
// Names as the original API spells them (naming: win32/win32.h).
#pragma once

#include "d3d8/d3d8types.h"

struct RGNDATA;

struct IUnknown {
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;  // returns the new count; the object is freed at zero

protected:
    virtual ~IUnknown() = default;
};

struct IDirect3DVertexBuffer8 : IUnknown {
    // Gives a CPU copy of the buffer; size 0 means from offset to the end. Unlock uploads it,
    // so draws issued before the lock keep the contents they were issued with.
    virtual HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) = 0;
    virtual HRESULT Unlock() = 0;
};

struct IDirect3DIndexBuffer8 : IUnknown {
    virtual HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) = 0;
    virtual HRESULT Unlock() = 0;
};

struct IDirect3DDevice8 : IUnknown {
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) = 0;
    virtual HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type,
                                         DWORD Value) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) = 0;

    // Only the whole target can be cleared: Count must be 0 and pRects null.
    virtual HRESULT Clear(DWORD Count, const void* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                          DWORD Stencil) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // Shows the whole back buffer in the device window's client area, stretched when the two
    // sizes differ; all four arguments must be null.
    virtual HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect,
                            HWND hDestWindowOverride, const RGNDATA* pDirtyRegion) = 0;

    virtual HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                       IDirect3DVertexBuffer8** ppVertexBuffer) = 0;
    virtual HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                      IDirect3DIndexBuffer8** ppIndexBuffer) = 0;
    virtual HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData,
                                    UINT Stride) = 0;
    virtual HRESULT SetVertexShader(DWORD Handle) = 0;  // a flexible vertex format code
    virtual HRESULT SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex) = 0;
    // Indexed triangle strips with 16-bit indices. Counts or indices that fall outside the
    // bound buffers give D3DERR_INVALIDCALL and nothing is read.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE Type, UINT MinIndex, UINT NumVertices,
                                         UINT StartIndex, UINT PrimitiveCount) = 0;
};

struct IDirect3D8 : IUnknown {
    virtual HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) = 0;
    // Windowed devices only, with a back buffer of the desktop's format and a 16-bit depth
    // buffer; width and height 0 take the size of the window's client area.
    virtual HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                                 DWORD BehaviorFlags, D3DPRESENT_PARAMETERS* pPresentationParameters,
                                 IDirect3DDevice8** ppReturnedDeviceInterface) = 0;
};

// Returns null for any SDK version but D3D_SDK_VERSION.
IDirect3D8* Direct3DCreate8(UINT SDKVersion);
