// The frame-rate overlay: counts the frames of each second and writes the last second's count
// into the top-left corner, with a font object made for this one frame.
#include "overlay/frame_rate.h"

#include "app/main_window.h"
#include "d3dx8/d3dx8font.h"

DWORD g_dwFrames;
DWORD g_dwFrameRate;
DWORD g_dwNextTick;

// Comparing through the signed difference keeps every second one second long, even when the
// 32-bit tick count wraps. No second is open before the first frame, so the first frame
// opens one whatever the tick count is.
static bool SecondIsOver(DWORD now) {
    return g_dwFrames == 0 || static_cast<LONG>(now - g_dwNextTick) > 0;
}

void DrawFrameRate() {
    DWORD now = GetTickCount();
    if (SecondIsOver(now)) {
        g_dwNextTick = now + 1000;
        g_dwFrameRate = g_dwFrames;
        g_dwFrames = 0;
    }
    g_dwFrames++;

    LOGFONT lfont = {16, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                     "Arial"};
    ID3DXFont* aFont = nullptr;
    D3DXCreateFontIndirect(g_pDevice, &lfont, &aFont);

    char szbuff[200];
    wsprintfA(szbuff, " Press Escape to Exit\n Frames Per Second: %d", g_dwFrameRate);

    RECT r = {0, 0, 200, 200};
    // When no font face was found there is no font object, so nothing to draw or release.
    if (aFont) {
        aFont->DrawTextA(szbuff, -1, &r, DT_LEFT | DT_TOP, 0xffbbbbff);
        aFont->Release();
    }
}
