// The sphere mesh: builds the unit sphere's vertex and index buffers, recolours the vertices
// and draws the mesh at its position and scale.
#include "scene/sphere_mesh.h"

#include <cmath>

namespace {

// Builds a sphere of radius 1 from rings of vertices, then draws it as a wireframe strip. Create
// fills the vertex and index buffers; the setters change the stored position and scale or the
// vertex colours, and the next Render shows the result. All users of g_sphere share that state, so
// set it before each draw that depends on it.
const float kPi = 3.1415927f;
const float kTwoPi = 6.2831855f;

}  // namespace

SphereMesh g_sphere;

// Fills both buffers in one pass over the rings, from y = 1 down to y = -1. The old buffer
// pointers are overwritten unreleased, so call Release before a second Create.
void SphereMesh::Create(IDirect3DDevice8*& device) {
    m_pDevice = device;
    m_vPos = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    m_vScale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    // Cleared before any early return, so that the null checks in Render, SetColour and Release
    // hold when creation fails.
    m_pVB = nullptr;
    m_pIB = nullptr;

    const int stacks = 15;
    const int slices = 12;
    const DWORD format = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;
    // 16 rings of 13 vertices make 208; 15 bands of 26 indices make 390, a strip of 388 triangles.
    m_nVertices = (stacks + 1) * (slices + 1);
    m_nIndices = stacks * 2 * (slices + 1);
    m_nPrimitives = m_nIndices - 2;
    if (!m_pDevice) return;

    m_pDevice->CreateVertexBuffer(m_nVertices * sizeof(SphereVertex), 0, format,
                                  D3DPOOL_DEFAULT, &m_pVB);
    m_pDevice->CreateIndexBuffer(m_nIndices * sizeof(WORD), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                 &m_pIB);
    SphereVertex* pVertex = nullptr;
    WORD* pIndices = nullptr;
    if (m_pVB && FAILED(m_pVB->Lock(0, 0, reinterpret_cast<BYTE**>(&pVertex), 0)))
        pVertex = nullptr;
    if (m_pIB && FAILED(m_pIB->Lock(0, m_nIndices * sizeof(WORD),
                                    reinterpret_cast<BYTE**>(&pIndices), 0)))
        pIndices = nullptr;

    const float dTheta = kPi / stacks;
    const float dPhi = kTwoPi / slices;
    float red = 0.0f, green = 1.0f, blue = 0.0f;
    WORD index = 0;
    for (int i = 0; i <= stacks; ++i) {
        const float theta = i * dTheta;
        const float sinTheta = std::sin(theta);
        const float cosTheta = std::cos(theta);
        // Runs to j == slices, so each ring's last vertex repeats its first position and closes
        // the seam.
        for (int j = 0; j <= slices; ++j) {
            const float phi = j * dPhi;
            const float x = std::sin(phi) * sinTheta;
            const float y = cosTheta;
            const float z = std::cos(phi) * sinTheta;
            D3DXVECTOR3 vNormal(x, y, z);
            D3DXVec3Normalize(&vNormal, &vNormal);
            if (pVertex) {
                pVertex->position = D3DXVECTOR3(x, y, z);
                pVertex->normal = vNormal;
                // The running sums leave 0 to 1 (red passes 1 after about 50 vertices); the
                // conversion to D3DCOLOR clamps them.
                pVertex->diffuse = D3DXCOLOR(red, green, blue, 1.0f);
                ++pVertex;
            }
            red += 0.02f;
            blue += 0.01f;
            green -= 0.015f;
            // The last ring has none below it: its indices would pass vertex 207 and overrun the
            // buffer. Bands join without a restart: 12, 25, 13 collapses because 25 and 13 share a
            // position.
            if (i != stacks && pIndices) {
                *pIndices++ = index;
                *pIndices++ = static_cast<WORD>(index + (slices + 1));
            }
            ++index;
        }
    }
    // Still non-null only if the lock succeeded.
    if (pIndices) m_pIB->Unlock();
    if (pVertex) m_pVB->Unlock();
}

void SphereMesh::Release() {
    if (m_pIB) m_pIB->Release();
    if (m_pVB) m_pVB->Release();
    m_pIB = nullptr;
    m_pVB = nullptr;
}

void SphereMesh::SetPosition(const D3DXVECTOR3& v) { m_vPos = v; }

void SphereMesh::SetScale(float s) { m_vScale = D3DXVECTOR3(s, s, s); }

// Replaces the gradient from Create; the colour stays until the next call.
void SphereMesh::SetColour(D3DCOLOR colour) {
    SphereVertex* pVertex = nullptr;
    if (!m_pVB || FAILED(m_pVB->Lock(0, 0, reinterpret_cast<BYTE**>(&pVertex), 0))) return;
    for (DWORD k = 0; k < m_nVertices; ++k) pVertex[k].diffuse = colour;
    m_pVB->Unlock();
}

// The device states set here are not restored afterwards.
void SphereMesh::Render() {
    if (!m_pVB || !m_pIB) return;
    m_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_pDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    D3DXMATRIX matPos, matScale, matWorld;
    D3DXMatrixTranslation(&matPos, m_vPos.x, m_vPos.y, m_vPos.z);
    D3DXMatrixScaling(&matScale, m_vScale.x, m_vScale.y, m_vScale.z);
    // Scale comes first, or the position would be scaled too: x = 1, scale 2, position 5 gives 7,
    // not 12.
    D3DXMatrixMultiply(&matWorld, &matScale, &matPos);
    m_pDevice->SetTransform(D3DTS_WORLD, &matWorld);

    m_pDevice->SetStreamSource(0, m_pVB, sizeof(SphereVertex));
    m_pDevice->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    m_pDevice->SetIndices(m_pIB, 0);
    m_pDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, m_nVertices, 0, m_nPrimitives);
}
