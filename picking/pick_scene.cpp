#include "picking/pick_scene.h"

#include "app/main_window.h"
#include "picking/hit_test.h"
#include "picking/pick_ray.h"
#include "scene/sphere_mesh.h"

const D3DXVECTOR3 g_vSphereA(0.0f, 0.0f, 0.0f);
const D3DXVECTOR3 g_vSphereB(3.0f, 5.0f, 1.0f);

// Hovering only: each frame's colours follow from this frame's cursor alone.
void RenderPickScene() {
    POINT mousePos;
    GetCursorPos(&mousePos);
    ScreenToClient(g_hWnd, &mousePos);
    D3DXVECTOR3 vA, vB;
    BuildPickRay(mousePos.x, mousePos.y, &vA, &vB);

    g_sphere.SetColour(0xFF00FF00);
    g_sphere.SetScale(0.05f);
    g_sphere.SetPosition(vA);
    g_sphere.Render();

    g_sphere.SetScale(0.5f);
    g_sphere.SetPosition(g_vSphereA);
    bool hit = SegmentHitsSphere(vA, vB, g_vSphereA, 0.5f);
    g_sphere.SetColour(hit ? 0xFFFFFF00 : 0xFFFF0000);
    g_sphere.Render();

    g_sphere.SetScale(1.5f);
    g_sphere.SetPosition(g_vSphereB);
    hit = SegmentHitsSphere(vA, vB, g_vSphereB, 1.5f);
    g_sphere.SetColour(hit ? 0xFFFFFF00 : 0xFFFF7777);
    g_sphere.Render();
}
