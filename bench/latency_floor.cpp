// The floor of the latency benchmark: the program's window, device and message loop, with a
// frame that holds only a square at the centre. The square is yellow while the cursor is over
// sphere A's outline and grey otherwise, and its shade follows the cursor (latency_floor.h).
// No sphere, no pick ray, no overlay: what is left is the host's way from pointer to screen.
#include "app/main_window.h"
#include "bench/latency_floor.h"
#include "d3dx8/d3dx8math.h"
#include "overlay/frame_rate.h"
#include "picking/pick_scene.h"
#include "scene/scene.h"
#include "tests/support/scene.h"

namespace {

struct PatchVertex {
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    D3DCOLOR diffuse;
};
const DWORD kPatchFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;
// In the plane of sphere A's centre and as wide as the sphere: 30 pixels of a 600 x 600 frame.
const float kHalfWidth = 0.5f;
const int kCorners = 4;

IDirect3DVertexBuffer8* g_patchVertices = nullptr;
IDirect3DIndexBuffer8* g_patchIndices = nullptr;

// The square's colour: lit over the ellipse that fills sphere A's outline on the window's client
// area, whatever its size; shaded by where the cursor is.
uint32_t PatchColour() {
    POINT cursor;
    GetCursorPos(&cursor);
    ScreenToClient(g_hWnd, &cursor);
    RECT client;
    GetClientRect(g_hWnd, &client);
    const scene::Extent outline = scene::Outline(scene::kSphereA, client.right, client.bottom);
    const double halfWidth = (outline.right - outline.left) / 2.0;
    const double halfHeight = (outline.bottom - outline.top) / 2.0;
    const double dx = (cursor.x + 0.5 - outline.left - halfWidth) / halfWidth;
    const double dy = (cursor.y + 0.5 - outline.top - halfHeight) / halfHeight;
    const bool lit = dx * dx + dy * dy <= 1.0;
    return latency_floor::Shaded(lit ? latency_floor::kLit : latency_floor::kUnlit, cursor.x,
                                 cursor.y);
}

void FillPatch(D3DCOLOR colour) {
    PatchVertex* vertex = nullptr;
    if (FAILED(g_patchVertices->Lock(0, 0, reinterpret_cast<BYTE**>(&vertex), 0))) return;
    for (int corner = 0; corner < kCorners; ++corner) {
        const float x = corner % 2 ? kHalfWidth : -kHalfWidth;
        const float y = corner / 2 ? -kHalfWidth : kHalfWidth;
        vertex[corner] = {D3DXVECTOR3(x, y, 0.0f), D3DXVECTOR3(0.0f, 0.0f, -1.0f), colour};
    }
    g_patchVertices->Unlock();
}

}  // namespace

bool CreateScene() {
    if (!g_pDevice) return true;
    g_pDevice->CreateVertexBuffer(kCorners * sizeof(PatchVertex), 0, kPatchFormat,
                                  D3DPOOL_DEFAULT, &g_patchVertices);
    g_pDevice->CreateIndexBuffer(kCorners * sizeof(WORD), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                 &g_patchIndices);
    WORD* index = nullptr;
    if (!g_patchVertices || !g_patchIndices ||
        FAILED(g_patchIndices->Lock(0, 0, reinterpret_cast<BYTE**>(&index), 0)))
        return false;
    for (int corner = 0; corner < kCorners; ++corner) index[corner] = static_cast<WORD>(corner);
    g_patchIndices->Unlock();
    return true;
}

void ReleaseScene() {
    if (g_patchIndices) g_patchIndices->Release();
    if (g_patchVertices) g_patchVertices->Release();
    g_patchIndices = nullptr;
    g_patchVertices = nullptr;
}

void RenderPickScene() {
    if (!g_patchVertices || !g_patchIndices) return;
    FillPatch(scene::Opaque(PatchColour()));
    g_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    g_pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    g_pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    g_pDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    g_pDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    g_pDevice->SetTransform(D3DTS_WORLD, &identity);
    g_pDevice->SetStreamSource(0, g_patchVertices, sizeof(PatchVertex));
    g_pDevice->SetVertexShader(kPatchFormat);
    g_pDevice->SetIndices(g_patchIndices, 0);
    g_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, kCorners, 0, kCorners - 2);
}

void DrawFrameRate() {}
