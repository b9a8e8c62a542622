// The D3DX maths subset: vector and matrix operations, colour packing and the camera's
// view and projection matrices.
#include "d3dx8/d3dx8math.h"

#include <cmath>

namespace {

// Maps 0..1 to 0..255, rounding to nearest by adding a half before the cast truncates: 0.5 gives
// 127.5 + 0.5 = 128. The limits at both ends keep the result within eight bits, so the shifts in
// the D3DCOLOR conversion can't spill one channel into the next.
DWORD PackColorComponent(float c) {
    if (c >= 1.0f) {
        return 255;
    }
    // Written as !(c > 0) so NaN lands here too instead of in an undefined conversion.
    if (!(c > 0.0f)) {
        return 0;
    }
    return static_cast<DWORD>(c * 255.0f + 0.5f);
}

// Determinant of the 3×3 matrix left after striking out one row and one column.
float MinorDeterminant(const D3DXMATRIX& m, UINT skipRow, UINT skipCol) {
    float s[3][3];
    UINT subRow = 0;
    for (UINT row = 0; row < 4; ++row) {
        if (row == skipRow) {
            continue;
        }
        UINT subCol = 0;
        for (UINT col = 0; col < 4; ++col) {
            if (col != skipCol) {
                s[subRow][subCol++] = m(row, col);
            }
        }
        // Reached just for kept rows, so s fills without a gap: with skipRow 1, rows 0, 2 and 3 of
        // m become rows 0, 1 and 2.
        ++subRow;
    }
    return s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) -
           s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
           s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
}

// The sign alternates like a chessboard, starting with plus at (0, 0): the minor at (0, 1) is
// negated, the one at (1, 1) is not.
float Cofactor(const D3DXMATRIX& m, UINT row, UINT col) {
    const float minor = MinorDeterminant(m, row, col);
    return (row + col) % 2 == 0 ? minor : -minor;
}

}  // namespace

D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14,
                       float m21, float m22, float m23, float m24,
                       float m31, float m32, float m33, float m34,
                       float m41, float m42, float m43, float m44) {
    _11 = m11; _12 = m12; _13 = m13; _14 = m14;
    _21 = m21; _22 = m22; _23 = m23; _24 = m24;
    _31 = m31; _32 = m32; _33 = m33; _34 = m34;
    _41 = m41; _42 = m42; _43 = m43; _44 = m44;
}

// Vectors are rows and multiply from the left, so a * b applies a first and then b.
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& rhs) const {
    D3DXMATRIX product;
    D3DXMatrixMultiply(&product, this, &rhs);
    return product;
}

// The left operand is also the output, which works because D3DXMatrixMultiply finishes its product
// before it writes.
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& rhs) {
    D3DXMatrixMultiply(this, this, &rhs);
    return *this;
}

// Packs as 0xAARRGGBB: a = 1, r = 0.5, g = b = 0 gives 0xFF800000.
D3DXCOLOR::operator D3DCOLOR() const {
    return PackColorComponent(a) << 24 | PackColorComponent(r) << 16 |
           PackColorComponent(g) << 8 | PackColorComponent(b);
}

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

float D3DXVec3Length(const D3DXVECTOR3* v) {
    return std::sqrt(D3DXVec3Dot(v, v));
}

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *pOut = D3DXVECTOR3(a->y * b->z - a->z * b->y,
                        a->z * b->x - a->x * b->z,
                        a->x * b->y - a->y * b->x);
    return pOut;
}

// A vector of length exactly zero gives the zero vector, not a division by zero. pOut may be v
// itself, as in D3DXMatrixLookAtLH, because the quotient is complete before it is stored.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* v) {
    const float length = D3DXVec3Length(v);
    *pOut = length == 0.0f ? D3DXVECTOR3(0.0f, 0.0f, 0.0f) : *v / length;
    return pOut;
}

// Multiplies the row vector (x, y, z, 1) by m, so the fourth row is added as the translation. The
// sums go into a local because pOut may be v, whose components the w sum still needs.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* v,
                                    const D3DXMATRIX* m) {
    D3DXVECTOR3 result(v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41,
                       v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42,
                       v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43);
    const float w = v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44;
    // An affine matrix leaves w at exactly 1 and needs no division. With the matrix from
    // D3DXMatrixPerspectiveFovLH, w is the view-space z, and this division makes distant points
    // shrink.
    if (w != 1.0f) {
        result = result / w;
    }
    *pOut = result;
    return pOut;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut) {
    return D3DXMatrixScaling(pOut, 1.0f, 1.0f, 1.0f);
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    // Collected in a local because pOut may be a or b: writing in place would overwrite elements
    // that later sums still read.
    D3DXMATRIX product;
    for (UINT row = 0; row < 4; ++row) {
        for (UINT col = 0; col < 4; ++col) {
            product(row, col) = (*a)(row, 0) * (*b)(0, col) + (*a)(row, 1) * (*b)(1, col) +
                                (*a)(row, 2) * (*b)(2, col) + (*a)(row, 3) * (*b)(3, col);
        }
    }
    *pOut = product;
    return pOut;
}

// With a determinant of exactly zero this returns null and leaves pOut untouched, so callers must
// check the result. The determinant is stored either way when pDeterminant is given.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* pOut, float* pDeterminant, const D3DXMATRIX* m) {
    D3DXMATRIX cofactors;
    for (UINT row = 0; row < 4; ++row) {
        for (UINT col = 0; col < 4; ++col) {
            cofactors(row, col) = Cofactor(*m, row, col);
        }
    }
    // Expands along row 0, reusing the cofactors already worked out for the inverse.
    float determinant = 0.0f;
    for (UINT col = 0; col < 4; ++col) {
        determinant += (*m)(0, col) * cofactors(0, col);
    }
    if (pDeterminant != nullptr) {
        *pDeterminant = determinant;
    }
    if (determinant == 0.0f) {
        return nullptr;
    }
    // The inverse is the adjugate (the transposed cofactors) over the determinant. m is no
    // longer read, so writing straight into pOut is safe when the two alias.
    for (UINT row = 0; row < 4; ++row) {
        for (UINT col = 0; col < 4; ++col) {
            (*pOut)(row, col) = cofactors(col, row) / determinant;
        }
    }
    return pOut;
}

// The offset belongs in the fourth row, which a point's implied w of 1 multiplies. Starting from
// the identity sets the other elements.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, float x, float y, float z) {
    D3DXMatrixIdentity(pOut);
    pOut->_41 = x;
    pOut->_42 = y;
    pOut->_43 = z;
    return pOut;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* pOut, float sx, float sy, float sz) {
    *pOut = D3DXMATRIX(sx, 0.0f, 0.0f, 0.0f,
                       0.0f, sy, 0.0f, 0.0f,
                       0.0f, 0.0f, sz, 0.0f,
                       0.0f, 0.0f, 0.0f, 1.0f);
    return pOut;
}

// The angle is in radians. A quarter turn has c = 0 and s = 1, so it takes +z (0, 0, 1) to +x (1,
// 0, 0), and +x to -z.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* pOut, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    *pOut = D3DXMATRIX(c, 0.0f, -s, 0.0f,
                       0.0f, 1.0f, 0.0f, 0.0f,
                       s, 0.0f, c, 0.0f,
                       0.0f, 0.0f, 0.0f, 1.0f);
    return pOut;
}

// Builds the view matrix that moves eye to the origin and puts at on the +z axis.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    const D3DXVECTOR3 forward = *at - *eye;
    D3DXVECTOR3 zAxis;
    D3DXVec3Normalize(&zAxis, &forward);
    D3DXVECTOR3 xAxis;
    // up need not be a unit vector or perpendicular to the view, but it must not be parallel to
    // it: the cross product would be zero, and the x and y axes with it. The operand order makes
    // it left-handed: up +y and forward +z give +x.
    D3DXVec3Cross(&xAxis, up, &zAxis);
    D3DXVec3Normalize(&xAxis, &xAxis);
    D3DXVECTOR3 yAxis;
    // Needs no normalising, since zAxis and xAxis are perpendicular unit vectors.
    D3DXVec3Cross(&yAxis, &zAxis, &xAxis);

    // The axes go in as columns, so the rotation part is the inverse of the camera's own.
    *pOut = D3DXMATRIX(xAxis.x, yAxis.x, zAxis.x, 0.0f,
                       xAxis.y, yAxis.y, zAxis.y, 0.0f,
                       xAxis.z, yAxis.z, zAxis.z, 0.0f,
                       -D3DXVec3Dot(&xAxis, eye), -D3DXVec3Dot(&yAxis, eye),
                       -D3DXVec3Dot(&zAxis, eye), 1.0f);
    return pOut;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovy, float aspect, float zn,
                                       float zf) {
    // fovy is the full vertical angle in radians, hence the half: 90 degrees gives a scale of 1.
    // Dividing by aspect, width over height, then narrows x to match.
    const float yScale = 1.0f / std::tan(fovy / 2.0f);
    const float xScale = yScale / aspect;
    // Depth runs from 0 at zn to 1 at zf once divided by w, which the 1 in the third row sets to
    // z. With zn = 1 and zf = 101, z = 101 gives (101 * 1.01 - 1.01) / 101 = 1. zn and zf must
    // differ.
    const float depth = zf - zn;
    *pOut = D3DXMATRIX(xScale, 0.0f, 0.0f, 0.0f,
                       0.0f, yScale, 0.0f, 0.0f,
                       0.0f, 0.0f, zf / depth, 1.0f,
                       0.0f, 0.0f, -zn * zf / depth, 0.0f);
    return pOut;
}
