// The application shell: the entry point, the window, the device and the message loop.
#pragma once

#include "d3d8/d3d8.h"
#include "win32/win32.h"

extern HWND g_hWnd;
extern IDirect3D8* g_pD3D;
extern IDirect3DDevice8* g_pDevice;

LRESULT CALLBACK MainWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
bool InitDevice(HWND hWnd);
void ReleaseDevice();
