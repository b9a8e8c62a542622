// Does a segment pass within a radius of a point?
#pragma once

#include "d3dx8/d3dx8math.h"

float Distance(D3DXVECTOR3 a, D3DXVECTOR3 b);
D3DXVECTOR3 ClosestPointOnSegment(D3DXVECTOR3 vA, D3DXVECTOR3 vB, D3DXVECTOR3 vPoint);
// A distance equal to the radius is a hit. A NaN in any input is a miss.
bool SegmentHitsSphere(D3DXVECTOR3 vA, D3DXVECTOR3 vB, D3DXVECTOR3 vCentre, float fRadius);
