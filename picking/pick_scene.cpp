// The selection pass, drawn after the clear and before the overlay of every frame.
#include "picking/pick_scene.h"

#include "app/main_window.h"
#include "picking/hit_test.h"
#include "picking/pick_ray.h"
#include "scene/sphere_mesh.h"

const PickSphere g_pickSpheres[] = {
    {D3DXVECTOR3(0.0f, 0.0f, 0.0f), 0.5f, 0xFFFF0000},
    {D3DXVECTOR3(3.0f, 5.0f, 1.0f), 1.5f, 0xFFFF7777},
};
const int g_nPickSpheres = sizeof(g_pickSpheres) / sizeof(g_pickSpheres[0]);

// Hovering only: each frame's colours depend on this frame's cursor and nothing else.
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

    for (const PickSphere& sphere : g_pickSpheres) {
        g_sphere.SetScale(sphere.fRadius);
        g_sphere.SetPosition(sphere.vCentre);
        bool hit = SegmentHitsSphere(vA, vB, sphere.vCentre, sphere.fRadius);
        g_sphere.SetColour(hit ? 0xFFFFFF00 : sphere.colour);
        g_sphere.Render();
    }
}
