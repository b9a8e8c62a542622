// The per-frame selection pass: the marker under the cursor and the two pickable spheres,
// each yellow while the pick segment passes within its radius.
#pragma once

#include "d3dx8/d3dx8math.h"

extern const D3DXVECTOR3 g_vSphereA;
extern const D3DXVECTOR3 g_vSphereB;

void RenderPickScene();
