// The one sphere mesh: a unit sphere in device buffers, placed, scaled, coloured and drawn as
// an unlit wireframe strip as many times per frame as the scene needs.
#pragma once

#include <cstddef>

#include "d3d8/d3d8.h"
#include "d3dx8/d3dx8math.h"

struct SphereVertex {
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    D3DCOLOR diffuse;
};
static_assert(sizeof(SphereVertex) == 28, "the vertex format has no padding");
static_assert(offsetof(SphereVertex, normal) == 12 && offsetof(SphereVertex, diffuse) == 24,
              "fields follow the order the vertex format prescribes");

class SphereMesh {
public:
    // Builds both buffers on the device held in the caller's variable. If the device refuses
    // a buffer or a lock, that part is skipped: the mesh never writes to, draws with or
    // releases anything it was not given.
    void Create(IDirect3DDevice8*& device);
    void Release();

    void SetPosition(const D3DXVECTOR3& v);
    void SetScale(float s);
    void SetColour(D3DCOLOR colour);  // rewrites every vertex at once
    void Render();

    D3DXVECTOR3 m_vPos;
    D3DXVECTOR3 m_vScale;
    IDirect3DDevice8* m_pDevice;  // borrowed: the mesh takes no reference and never releases it
    IDirect3DVertexBuffer8* m_pVB;
    IDirect3DIndexBuffer8* m_pIB;
    DWORD m_nVertices;
    DWORD m_nIndices;
    DWORD m_nPrimitives;
};

extern SphereMesh g_sphere;
