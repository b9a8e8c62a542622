// Our stand-in for the D3DX maths subset the program uses: vectors, matrices, packed colours
// and the transforms that build the camera and undo it for picking.
//
// Conventions
//   - Row vectors multiplied on the left: v' = v × M. A translation sits in the fourth row,
//     and A × B applies A first, then B.
//   - Left-handed space: x right, y up, z into the screen.
//   - Angles are in radians.
//   - 32-bit floats throughout.
//   - Functions return their pOut (D3DXMatrixInverse returns null for a singular matrix),
//     and pOut may be the same object as an input.
// Names as the original API spells them (naming: win32/win32.h).
#pragma once

#include "d3d8/d3d8types.h"

#define D3DX_PI 3.141592654f

struct D3DXVECTOR3 : public D3DVECTOR {
    // Leaves the contents as they are, like the plain struct it extends.
    D3DXVECTOR3() {}
    D3DXVECTOR3(float vx, float vy, float vz) : D3DVECTOR{vx, vy, vz} {}

    D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    D3DXVECTOR3 operator*(float s) const { return {x * s, y * s, z * s}; }
    D3DXVECTOR3 operator/(float s) const { return {x / s, y / s, z / s}; }
    D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }

    D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) { return *this = *this + v; }
    D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) { return *this = *this - v; }
    D3DXVECTOR3& operator*=(float s) { return *this = *this * s; }

    bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
};

inline D3DXVECTOR3 operator*(float s, const D3DXVECTOR3& v) { return v * s; }

struct D3DXMATRIX : public D3DMATRIX {
    // Leaves the contents as they are, like the plain struct it extends.
    D3DXMATRIX() {}
    D3DXMATRIX(float m11, float m12, float m13, float m14,
               float m21, float m22, float m23, float m24,
               float m31, float m32, float m33, float m34,
               float m41, float m42, float m43, float m44);

    // 0-based: (3, 0) is _41.
    float& operator()(UINT row, UINT col) { return m[row][col]; }
    float operator()(UINT row, UINT col) const { return m[row][col]; }

    // this × rhs: this transform first, then rhs.
    D3DXMATRIX operator*(const D3DXMATRIX& rhs) const;
    D3DXMATRIX& operator*=(const D3DXMATRIX& rhs);
};

struct D3DXCOLOR {
    float r, g, b, a;

    D3DXCOLOR(float red, float green, float blue, float alpha)
        : r(red), g(green), b(blue), a(alpha) {}

    // Packs to 0xAARRGGBB, clamping each component to [0, 1]; NaN packs as 0.
    operator D3DCOLOR() const;
};

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
float D3DXVec3Length(const D3DXVECTOR3* v);
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
// The zero vector normalises to the zero vector rather than NaN.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* v);
// (x, y, z, 1) × M, projected back to w = 1. A w of 0 yields infinities or NaN.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* v,
                                    const D3DXMATRIX* m);

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut);
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* a, const D3DXMATRIX* b);
// General 4×4 inverse. Writes the determinant when pDeterminant is not null; if it is 0,
// returns null and leaves pOut unchanged.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* pOut, float* pDeterminant, const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, float x, float y, float z);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* pOut, float sx, float sy, float sz);
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* pOut, float angle);
// View matrix: moves eye to the origin, looking down +z with up roughly +y.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
// Projection: view-space depth zn maps to 0 and zf to 1 after the divide by w (= view z).
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovy, float aspect, float zn,
                                       float zf);
