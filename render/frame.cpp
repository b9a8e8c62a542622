// One frame, drawn whenever the message loop finds the queue empty.
#include "render/frame.h"

#include "app/main_window.h"
#include "d3dx8/d3dx8math.h"
#include "overlay/frame_rate.h"
#include "picking/pick_scene.h"

float g_fCameraYaw = 0.0f;
const float g_fCameraAspect = 1.0f;

static const D3DCOLOR g_clearColour = 0xFF333321;

void RenderFrame() {
    if (!g_pDevice) return;

    SetupCamera();
    g_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, g_clearColour, 1.0f, 0);
    g_pDevice->BeginScene();
    RenderPickScene();
    DrawFrameRate();
    g_pDevice->EndScene();
    g_pDevice->Present(nullptr, nullptr, nullptr, nullptr);

    // Tests the down bit (0x80) of the key's state byte, not the sign of the returned value.
    if (GetKeyState(VK_ESCAPE) & 0x80) PostQuitMessage(0);
}

void SetupCamera() {
    D3DXVECTOR3 vPos(0.0f, 0.0f, -10.0f);
    D3DXMATRIX matRot;
    D3DXMatrixRotationY(&matRot, g_fCameraYaw);
    D3DXVECTOR3 vNewPos;
    D3DXVec3TransformCoord(&vNewPos, &vPos, &matRot);

    D3DXMATRIX matView;
    D3DXVECTOR3 vAt(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 vUp(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&matView, &vNewPos, &vAt, &vUp);
    g_pDevice->SetTransform(D3DTS_VIEW, &matView);

    D3DXMATRIX matProj;
    D3DXMatrixPerspectiveFovLH(&matProj, D3DX_PI / 2.0f, g_fCameraAspect, 1.0f, 1000.0f);
    g_pDevice->SetTransform(D3DTS_PROJECTION, &matProj);
}
