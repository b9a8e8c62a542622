// The application shell: registers the class, creates the window and the device, builds the
// scene, then draws a frame whenever the message queue is empty until the quit message comes.
#include "app/main_window.h"

#include <cstring>

#include "render/frame.h"
#include "scene/scene.h"

// Runs the program from start to exit around three shared globals: the window, the Direct3D
// interface and the device. The device needs the window handle and the scene is built after the
// device, so start-up follows that order and shutdown reverses it. The window procedure and the
// message loop meet only through the quit message.
HWND g_hWnd = nullptr;
IDirect3D8* g_pD3D = nullptr;
IDirect3DDevice8* g_pDevice = nullptr;

// Both the window class name and the caption.
static const char g_szAppName[] = "Mouse Picking";
static_assert(sizeof(g_szAppName) == 14, "the name is 13 characters and its terminator");

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char szName[14];
    std::memcpy(szName, g_szAppName, sizeof(szName));

    WNDCLASSEX wc;
    wc.cbSize = sizeof(WNDCLASSEX);
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = MainWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hIcon = nullptr;
    wc.hCursor = nullptr;
    wc.hbrBackground = nullptr;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = szName;
    wc.hIconSm = nullptr;
    RegisterClassExA(&wc);

    HWND hDesktop = GetDesktopWindow();
    g_hWnd = CreateWindowExA(0, szName, szName, WS_OVERLAPPEDWINDOW, 100, 100, 600, 600, hDesktop,
                             nullptr, wc.hInstance, nullptr);

    InitDevice(g_hWnd);
    // A failed scene still goes through the loop, which takes the posted WM_QUIT and falls through
    // to the releases below.
    if (!CreateScene()) PostQuitMessage(0);

    ShowWindow(g_hWnd, SW_SHOWDEFAULT);
    UpdateWindow(g_hWnd);

    MSG msg;
    // The loop tests msg.message before the first PeekMessageA fills it, so it must start as
    // something other than WM_QUIT.
    std::memset(&msg, 0, sizeof(msg));
    while (msg.message != WM_QUIT) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            RenderFrame();
        }
    }

    ReleaseScene();
    ReleaseDevice();
    UnregisterClassA(szName, wc.hInstance);
    return 0;
}

// Closing the window reaches DefWindowProcA, which destroys it; the resulting WM_DESTROY posts the
// quit that ends the loop.
LRESULT CALLBACK MainWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

// Success shows in g_pDevice, not in the result, which is true on every path.
bool InitDevice(HWND hWnd) {
    g_pD3D = Direct3DCreate8(D3D_SDK_VERSION);
    if (!g_pD3D) return true;  // nothing is called through a null interface

    D3DDISPLAYMODE d3ddm;
    std::memset(&d3ddm, 0, sizeof(d3ddm));
    g_pD3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &d3ddm);

    D3DPRESENT_PARAMETERS d3dpp;
    // In windowed mode a zero width or height takes that dimension from the client area of
    // hDeviceWindow.
    d3dpp.BackBufferWidth = 0;
    d3dpp.BackBufferHeight = 0;
    // A windowed Direct3D 8 back buffer uses the desktop's current format, hence the display mode
    // query above.
    d3dpp.BackBufferFormat = d3ddm.Format;
    d3dpp.BackBufferCount = 0;
    d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
    d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    d3dpp.hDeviceWindow = hWnd;
    d3dpp.Windowed = TRUE;
    d3dpp.EnableAutoDepthStencil = TRUE;
    d3dpp.AutoDepthStencilFormat = D3DFMT_D16;
    d3dpp.Flags = 0;
    d3dpp.FullScreen_RefreshRateInHz = 0;
    d3dpp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;

    g_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &d3dpp, &g_pDevice);
    // Triangles of either winding are drawn.
    if (g_pDevice) g_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    return true;
}

void ReleaseDevice() {
    if (g_pDevice) g_pDevice->Release();
    g_pDevice = nullptr;
    if (g_pD3D) g_pD3D->Release();
}
