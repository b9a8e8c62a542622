// Our stand-in for the font object of the Direct3D 8 utility library: text drawn into the
// scene of a device with a face described by a LOGFONT.
//   [X] Faces: found through fontconfig ("Arial" bold gives a metric-compatible face)
//   [X] Sizes: a positive height is the cell height, a negative one the character height
//   [X] Quality: greyscale antialiasing, or none for NONANTIALIASED_QUALITY
//   [X] DrawTextA: DT_LEFT | DT_TOP only; lines break at line feeds alone, clipped to the rectangle
//   [ ] Width, escapement, orientation, underline, strike-out and character sets are not honoured
// Names as the original API spells them (naming: win32/win32.h).
#pragma once

#include "d3d8/d3d8.h"

struct ID3DXFont : IUnknown {
    // Draws Count characters (-1: all of a zero-terminated text) at the top-left of the
    // rectangle, in the colour, blended over the scene by its alpha. Returns the text's height
    // in pixels, or 0 when nothing could be drawn. Call it only between BeginScene and EndScene.
    virtual INT DrawTextA(LPCSTR pString, INT Count, RECT* pRect, DWORD Format,
                          D3DCOLOR Color) = 0;
};

// Fails with D3DERR_NOTAVAILABLE and a null font when no face can be found or loaded, and
// with D3DERR_INVALIDCALL for a null argument.
HRESULT D3DXCreateFontIndirect(IDirect3DDevice8* pDevice, const LOGFONT* pLogFont,
                               ID3DXFont** ppFont);
