// The pick segment: the piece of the eye ray under the cursor between view depths 10 and 999,
// in world space.
#pragma once

#include "d3dx8/d3dx8math.h"

extern float g_fWidth;
extern float g_fHeight;
extern float g_fAspect;  // the client area's height over its width; see g_fCameraAspect
extern float g_fHalfWidth;
extern float g_fHalfHeight;

// x and y are client coordinates of g_hWnd; the view transform must be set already.
void BuildPickRay(int x, int y, D3DXVECTOR3* pvNear, D3DXVECTOR3* pvFar);
