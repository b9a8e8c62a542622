// The per-frame selection pass: the marker under the cursor and the pickable spheres, each
// yellow while the pick segment passes within its radius.
#pragma once

#include "d3d8/d3d8.h"
#include "d3dx8/d3dx8math.h"

struct PickSphere {
    D3DXVECTOR3 vCentre;
    float fRadius;
    D3DCOLOR colour;  // while the pick segment misses it
};

extern const PickSphere g_pickSpheres[];
extern const int g_nPickSpheres;

void RenderPickScene();
