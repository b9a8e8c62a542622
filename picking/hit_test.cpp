// The segment-sphere hit test.
#include "picking/hit_test.h"

// Measures from the sphere's centre to the nearest point of the segment, not of the endless line
// through it.
float Distance(D3DXVECTOR3 a, D3DXVECTOR3 b) {
    D3DXVECTOR3 vDistance = b - a;
    return D3DXVec3Length(&vDistance);
}

D3DXVECTOR3 ClosestPointOnSegment(D3DXVECTOR3 vA, D3DXVECTOR3 vB, D3DXVECTOR3 vPoint) {
    D3DXVECTOR3 vAB_Dir = vB - vA;
    D3DXVec3Normalize(&vAB_Dir, &vAB_Dir);
    float fLength = Distance(vA, vB);
    D3DXVECTOR3 vPointTovA = vPoint - vA;
    // The direction has unit length, so t is a distance along it: vA (0,0,0), vB (0,0,10), vPoint
    // (3,0,4) give 4.
    float t = D3DXVec3Dot(&vAB_Dir, &vPointTovA);

    // Without these two clamps, spheres wholly behind vA or beyond vB could be hit.
    if (t <= 0.0f) return vA;
    if (t >= fLength) return vB;
    D3DXVECTOR3 vX = vAB_Dir * t;
    D3DXVECTOR3 vClosestPoint = vA + vX;
    return vClosestPoint;
}

bool SegmentHitsSphere(D3DXVECTOR3 vA, D3DXVECTOR3 vB, D3DXVECTOR3 vCentre, float fRadius) {
    D3DXVECTOR3 v1 = ClosestPointOnSegment(vA, vB, vCentre);
    // A NaN distance fails this comparison, hence the miss.
    return Distance(v1, vCentre) <= fRadius;
}
