// The pick segment, built by undoing the camera: a view-space direction from the cursor, then
// two points along it carried into world space by the inverse of the device's view transform.
#include "picking/pick_ray.h"

#include <cmath>

#include "app/main_window.h"
#include "render/frame.h"

float g_fWidth;
float g_fHeight;
float g_fAspect;
float g_fHalfWidth;
float g_fHalfHeight;

static const float g_fHalfFieldOfView = 0.7853982f;  // half of the projection's pi/2
static const float g_fNearDepth = 10.0f;
static const float g_fFarDepth = 999.0f;

void BuildPickRay(int x, int y, D3DXVECTOR3* pvNear, D3DXVECTOR3* pvFar) {
    RECT r;
    GetClientRect(g_hWnd, &r);
    g_fWidth = static_cast<float>(r.right);
    g_fHeight = static_cast<float>(r.bottom);
    g_fAspect = g_fHeight / g_fWidth;
    g_fHalfWidth = g_fWidth * 0.5f;
    g_fHalfHeight = g_fHeight * 0.5f;

    // The picture is stretched to fill the client area whatever its shape. So the horizontal
    // factor is the projection's aspect, not the client's; that keeps the segment under the
    // cursor.
    float dx = std::tan(g_fHalfFieldOfView) * (x / g_fHalfWidth - 1.0f) * g_fCameraAspect;
    float dy = std::tan(g_fHalfFieldOfView) * (1.0f - y / g_fHalfHeight);

    D3DXMATRIX viewMatrix;
    g_pDevice->GetTransform(D3DTS_VIEW, &viewMatrix);
    D3DXMATRIX invMatrix;
    D3DXMatrixInverse(&invMatrix, nullptr, &viewMatrix);

    *pvNear = D3DXVECTOR3(dx * g_fNearDepth, dy * g_fNearDepth, g_fNearDepth);
    *pvFar = D3DXVECTOR3(dx * g_fFarDepth, dy * g_fFarDepth, g_fFarDepth);
    D3DXVec3TransformCoord(pvNear, pvNear, &invMatrix);
    D3DXVec3TransformCoord(pvFar, pvFar, &invMatrix);
}
