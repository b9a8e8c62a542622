/*
 * Checks vector, matrix, camera and colour arithmetic against values worked out by hand, algebraic
 * identities and exact bit patterns. Small wrappers turn the calls that write through a pointer
 * into functions returning values, so that tests can nest them. Results are compared within a
 * tolerance, with a tolerance of zero where the arithmetic should be exact, or byte by byte where
 * two routes must round alike. Points are row vectors: the translation sits in the fourth row, and
 * in a product the left matrix acts first. The tests share only constants and helpers, so they can
 * run in any order.
 */
#include "d3dx8/d3dx8math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace {

// An absolute bound, about 84 float steps at 1.0. It suits values near one; a test with much
// larger or smaller values has to pass its own.
constexpr float kTolerance = 1e-5f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

// Copies the bytes because reading a float through a cast integer pointer would break the aliasing
// rules.
float FloatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t BitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The field of view the program passes: the float nearest pi/2.
const float kQuarterTurn = FloatFromBits(0x3FC90FDB);

::testing::AssertionResult VectorsNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual,
                                       float tolerance = kTolerance) {
    // Two equal infinities also fail below, since their difference is NaN. With a tolerance of
    // zero, 0 and -0 still count as equal.
    const float expectedComponents[] = {expected.x, expected.y, expected.z};
    const float actualComponents[] = {actual.x, actual.y, actual.z};
    for (int i = 0; i < 3; ++i) {
        // Written as !(<=) so a NaN component fails.
        if (!(std::fabs(expectedComponents[i] - actualComponents[i]) <= tolerance)) {
            return ::testing::AssertionFailure()
                   << "got (" << actual.x << ", " << actual.y << ", " << actual.z
                   << "), expected (" << expected.x << ", " << expected.y << ", "
                   << expected.z << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult MatricesNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual,
                                        float tolerance = kTolerance) {
    for (UINT row = 0; row < 4; ++row) {
        for (UINT col = 0; col < 4; ++col) {
            // The same negated form as in VectorsNear, so a NaN entry fails. The message counts
            // from one to match the member names: row 3, column 0 is reported as _41.
            if (!(std::fabs(expected(row, col) - actual(row, col)) <= tolerance)) {
                return ::testing::AssertionFailure()
                       << "entry _" << row + 1 << col + 1 << " is " << actual(row, col)
                       << ", expected " << expected(row, col);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Stricter than MatricesNear with a tolerance of zero: it tells 0 from -0, and it accepts NaNs
// with the same bits.
bool SameBytes(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The call returns its output pointer. Dereferencing it copies the matrix into the return value
// before the local goes out of scope; the wrappers below do the same.
D3DXMATRIX Identity() {
    D3DXMATRIX m;
    return *D3DXMatrixIdentity(&m);
}

D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m;
    return *D3DXMatrixTranslation(&m, x, y, z);
}

D3DXMATRIX Scaling(float sx, float sy, float sz) {
    D3DXMATRIX m;
    return *D3DXMatrixScaling(&m, sx, sy, sz);
}

D3DXMATRIX RotationY(float angle) {
    D3DXMATRIX m;
    return *D3DXMatrixRotationY(&m, angle);
}

// Up is fixed at +y, so the line from eye to at must not run parallel to the y axis, where up and
// the view direction span no plane.
D3DXMATRIX LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& at) {
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXMATRIX m;
    return *D3DXMatrixLookAtLH(&m, &eye, &at, &up);
}

D3DXMATRIX Perspective(float fovy, float aspect, float zn, float zf) {
    D3DXMATRIX m;
    return *D3DXMatrixPerspectiveFovLH(&m, fovy, aspect, zn, zf);
}

// The result has already been divided by w, so a projected point comes back in normalised device
// coordinates.
D3DXVECTOR3 Transform(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
    D3DXVECTOR3 out;
    return *D3DXVec3TransformCoord(&out, &v, &m);
}

D3DXMATRIX Multiply(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX out;
    return *D3DXMatrixMultiply(&out, &a, &b);
}

// Each entry names its own place, row * 4 + col + 1, so a swapped row and column shows. The matrix
// is singular, which the inverse tests use.
D3DXMATRIX Numbered() {
    return D3DXMATRIX(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
}

// Non-affine (its fourth column is not (0, 0, 0, 1)), determinant 34.
D3DXMATRIX General() {
    return D3DXMATRIX(2, 1, 0, 1, 0, 3, 1, 0, 1, 0, 2, 1, 1, 2, 0, 3);
}

// ---- Vectors -------------------------------------------------------------------------------

TEST(Vector3Test, ConstructorSetsComponentsInOrder) {
    const D3DXVECTOR3 v(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(1.0f, v.x);
    EXPECT_EQ(2.0f, v.y);
    EXPECT_EQ(3.0f, v.z);
}

TEST(Vector3Test, ArithmeticOperatorsWorkPerComponent) {
    const D3DXVECTOR3 a(1.0f, 2.0f, 3.0f);
    const D3DXVECTOR3 b(4.0f, -5.0f, 6.0f);
    const struct {
        const char* expression;
        D3DXVECTOR3 result;
        D3DXVECTOR3 expected;
    } cases[] = {
        {"a + b", a + b, {5.0f, -3.0f, 9.0f}},
        {"a - b", a - b, {-3.0f, 7.0f, -3.0f}},
        {"a * 2", a * 2.0f, {2.0f, 4.0f, 6.0f}},
        {"2 * a", 2.0f * a, {2.0f, 4.0f, 6.0f}},
        {"a / 2", a / 2.0f, {0.5f, 1.0f, 1.5f}},
        {"-b", -b, {-4.0f, 5.0f, -6.0f}},
    };
    // The operands are small integers and the quotients are halves, all exact in a float, so no
    // tolerance is needed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_TRUE(VectorsNear(c.expected, c.result, 0.0f));
    }
}

TEST(Vector3Test, CompoundAssignmentsUpdateAndReturnTheVector) {
    D3DXVECTOR3 v(1.0f, 2.0f, 3.0f);
    // Comparing addresses proves that the operator returns the vector itself and not a copy.
    EXPECT_EQ(&v, &(v += D3DXVECTOR3(1.0f, 1.0f, 1.0f)));
    EXPECT_TRUE(VectorsNear({2.0f, 3.0f, 4.0f}, v, 0.0f));
    EXPECT_EQ(&v, &(v -= D3DXVECTOR3(2.0f, 0.0f, 1.0f)));
    EXPECT_TRUE(VectorsNear({0.0f, 3.0f, 3.0f}, v, 0.0f));
    EXPECT_EQ(&v, &(v *= -2.0f));
    // Here x becomes -0, because 0 is multiplied by -2. VectorsNear takes that as equal to 0,
    // where a byte comparison would not.
    EXPECT_TRUE(VectorsNear({0.0f, -6.0f, -6.0f}, v, 0.0f));
}

TEST(Vector3Test, EqualityComparesEveryComponent) {
    const D3DXVECTOR3 v(1.0f, 2.0f, 3.0f);
    EXPECT_TRUE(v == D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(v != D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    // With one component changed at a time, an operator that skipped a component would call one of
    // these pairs equal.
    const D3DXVECTOR3 differingInOneComponent[] = {
        {9.0f, 2.0f, 3.0f}, {1.0f, 9.0f, 3.0f}, {1.0f, 2.0f, 9.0f}};
    for (const D3DXVECTOR3& other : differingInOneComponent) {
        EXPECT_FALSE(v == other);
        EXPECT_TRUE(v != other);
    }
}

TEST(Vector3Test, DotAndLength) {
    const D3DXVECTOR3 a(1.0f, 2.0f, 3.0f);
    const D3DXVECTOR3 b(4.0f, -5.0f, 6.0f);
    // 1 * 4 + 2 * -5 + 3 * 6 = 12. The length below is the root of 4 + 9 + 36 = 49. Both are exact
    // in a float.
    EXPECT_EQ(12.0f, D3DXVec3Dot(&a, &b));
    const D3DXVECTOR3 v(2.0f, -3.0f, 6.0f);
    EXPECT_EQ(7.0f, D3DXVec3Length(&v));
}

TEST(Vector3Test, CrossProduct) {
    // The axis cases fix the sign: x cross y is z, and swapping the operands negates it. The last
    // is worked out as 2 * 6 - 3 * 5 = -3, 3 * 4 - 1 * 6 = 6 and 1 * 5 - 2 * 4 = -3.
    const struct {
        D3DXVECTOR3 a, b, expected;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}},
    };
    for (const auto& c : cases) {
        D3DXVECTOR3 out;
        EXPECT_EQ(&out, D3DXVec3Cross(&out, &c.a, &c.b));
        EXPECT_TRUE(VectorsNear(c.expected, out, 0.0f));
    }
}

TEST(Vector3Test, CrossProductAllowsOutputToBeAnOperand) {
    const D3DXVECTOR3 a(1.0f, 2.0f, 3.0f);
    const D3DXVECTOR3 b(4.0f, 5.0f, 6.0f);
    const D3DXVECTOR3 expected(-3.0f, 6.0f, -3.0f);

    // The function must finish reading before it writes. If x were stored first, y would be
    // computed from the new x of -3 as 3 * 4 - (-3) * 6 = 30 instead of 6.
    D3DXVECTOR3 first = a;
    D3DXVec3Cross(&first, &first, &b);
    EXPECT_TRUE(VectorsNear(expected, first, 0.0f));

    D3DXVECTOR3 second = b;
    D3DXVec3Cross(&second, &a, &second);
    EXPECT_TRUE(VectorsNear(expected, second, 0.0f));
}

TEST(Vector3Test, NormalizeGivesUnitLengthInTheSameDirection) {
    const D3DXVECTOR3 cases[] = {
        {3.0f, 4.0f, 0.0f}, {0.0f, 0.0f, -10.0f}, {1e-3f, 2e-3f, -2e-3f}, {-7.0f, 1e4f, 3.5f}};
    for (const D3DXVECTOR3& v : cases) {
        D3DXVECTOR3 unit;
        EXPECT_EQ(&unit, D3DXVec3Normalize(&unit, &v));
        EXPECT_NEAR(1.0f, D3DXVec3Length(&unit), kTolerance);
        // Scaling the unit vector back by the original length must give v again, which checks the
        // direction. The tolerance grows with the length because rounding error does: about 0.1
        // for the vector with 1e4 in it, about 3e-8 for the one of length 0.003.
        EXPECT_TRUE(VectorsNear(v, unit * D3DXVec3Length(&v), D3DXVec3Length(&v) * kTolerance));
    }
    const D3DXVECTOR3 v(3.0f, 4.0f, 0.0f);
    D3DXVECTOR3 unit;
    EXPECT_TRUE(VectorsNear({0.6f, 0.8f, 0.0f}, *D3DXVec3Normalize(&unit, &v)));
}

TEST(Vector3Test, NormalizeOfZeroIsZero) {
    const D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
    // Starting from NaN shows that the function really writes the result. Dividing by the zero
    // length would leave NaN here as well, and VectorsNear fails on NaN.
    D3DXVECTOR3 out(kNaN, kNaN, kNaN);
    D3DXVec3Normalize(&out, &zero);
    EXPECT_TRUE(VectorsNear(zero, out, 0.0f));
}

TEST(Vector3Test, NormalizeInPlace) {
    D3DXVECTOR3 v(0.0f, -3.0f, 4.0f);
    EXPECT_EQ(&v, D3DXVec3Normalize(&v, &v));
    EXPECT_TRUE(VectorsNear({0.0f, -0.6f, 0.8f}, v));
}

// ---- Point transformation ------------------------------------------------------------------

TEST(TransformCoordTest, RotationYOrbitsTheCamera) {
    const float angles[] = {0.0f, 0.5f, -0.75f, D3DX_PI / 2, D3DX_PI, 4.0f};
    const D3DXVECTOR3 start(0.0f, 0.0f, -10.0f);
    for (float angle : angles) {
        SCOPED_TRACE(angle);
        // A point on the z axis picks out the matrix's third row, (sin, 0, cos), times -10. A
        // quarter turn therefore takes (0, 0, -10) to about (-10, 0, 0).
        const D3DXVECTOR3 expected(-10.0f * std::sin(angle), 0.0f, -10.0f * std::cos(angle));
        EXPECT_TRUE(VectorsNear(expected, Transform(start, RotationY(angle))));
    }
}

// For a row vector, w = x * _14 + y * _24 + z * _34 + _44. Each case switches on one term: with
// _24 set, the point (1, 2, 3) has w = 2 + 1 = 3 and becomes (1/3, 2/3, 1).
TEST(TransformCoordTest, EveryFourthColumnEntryFeedsW) {
    const D3DXVECTOR3 point(1.0f, 2.0f, 3.0f);
    D3DXMATRIX halfW = Identity();
    halfW._44 = 0.5f;
    D3DXMATRIX wFromX = Identity();
    wFromX._14 = 1.0f;
    D3DXMATRIX wFromY = Identity();
    wFromY._24 = 1.0f;
    D3DXMATRIX wFromZ = Identity();
    wFromZ._34 = 1.0f;
    const struct {
        const char* name;
        D3DXMATRIX matrix;
        D3DXVECTOR3 expected;
    } cases[] = {
        {"w = 1", Translation(3.0f, 5.0f, 1.0f), {4.0f, 7.0f, 4.0f}},
        {"w = _44", halfW, {2.0f, 4.0f, 6.0f}},
        {"w = x + 1", wFromX, {0.5f, 1.0f, 1.5f}},
        {"w = y + 1", wFromY, {1.0f / 3.0f, 2.0f / 3.0f, 1.0f}},
        {"w = z + 1", wFromZ, {0.25f, 0.5f, 0.75f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(VectorsNear(c.expected, Transform(point, c.matrix)));
    }
}

TEST(TransformCoordTest, DividesUnlessWIsExactlyOne) {
    const D3DXVECTOR3 point(1.0f, 3.0f, -7.0f);
    D3DXMATRIX m = Identity();
    EXPECT_TRUE(VectorsNear(point, Transform(point, m), 0.0f));
    // One ulp either side of 1 must still divide, which moves every component of this point.
    for (float w : {std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f)}) {
        SCOPED_TRACE(w);
        m._44 = w;
        const D3DXVECTOR3 out = Transform(point, m);
        // A shortcut that treated w as one within some tolerance would return the point unchanged
        // and fail these three checks.
        EXPECT_NE(point.x, out.x);
        EXPECT_NE(point.y, out.y);
        EXPECT_NE(point.z, out.z);
        EXPECT_TRUE(VectorsNear(point / w, out, 1e-6f));
    }
}

TEST(TransformCoordTest, ProjectionDividesByViewDepth) {
    const float zn = 1.0f;
    const float zf = 1000.0f;
    // With this lens and an aspect of 1 both scales are 1, so x and y become x / z and y / z: (5,
    // -2.5) at depth 10 gives (0.5, -0.25). Depth becomes zf / (zf - zn) * (z - zn) / z, which is
    // 0 at the near plane, 1 at the far plane and about 0.9009 at depth 10.
    const D3DXMATRIX projection = Perspective(kQuarterTurn, 1.0f, zn, zf);
    const struct {
        D3DXVECTOR3 view, expected;
    } cases[] = {
        {{0.0f, 0.0f, zn}, {0.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, zf}, {0.0f, 0.0f, 1.0f}},
        {{5.0f, -2.5f, 10.0f}, {0.5f, -0.25f, (zf / (zf - zn)) * (10.0f - zn) / 10.0f}},
        {{-20.0f, 20.0f, 20.0f}, {-1.0f, 1.0f, (zf / (zf - zn)) * (20.0f - zn) / 20.0f}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(VectorsNear(c.expected, Transform(c.view, projection)));
    }
}

TEST(TransformCoordTest, ZeroWGivesNonFiniteCoordinates) {
    const D3DXMATRIX projection = Perspective(kQuarterTurn, 1.0f, 1.0f, 1000.0f);
    // A view depth of 0 makes w zero. Then x is 1 / 0, an infinity, while y is 0 / 0, a NaN, so
    // the test asks only that no coordinate is finite.
    const D3DXVECTOR3 out = Transform(D3DXVECTOR3(1.0f, 0.0f, 0.0f), projection);
    EXPECT_FALSE(std::isfinite(out.x));
    EXPECT_FALSE(std::isfinite(out.y));
    EXPECT_FALSE(std::isfinite(out.z));
}

TEST(TransformCoordTest, OutputMayBeTheInput) {
    D3DXVECTOR3 v(1.0f, 2.0f, 3.0f);
    const D3DXMATRIX m = RotationY(0.5f) * Translation(1.0f, 2.0f, 3.0f);
    // Computed into a separate vector first, because the call below overwrites its own input.
    // Equality with no tolerance then shows that no component was read after being written.
    const D3DXVECTOR3 expected = Transform(v, m);
    EXPECT_EQ(&v, D3DXVec3TransformCoord(&v, &v, &m));
    EXPECT_TRUE(VectorsNear(expected, v, 0.0f));
}

// ---- Matrices ------------------------------------------------------------------------------

TEST(MatrixTest, ConstructorAndIndexingFollowRowOrder) {
    D3DXMATRIX m = Numbered();
    const D3DXMATRIX& constM = m;
    for (UINT row = 0; row < 4; ++row) {
        for (UINT col = 0; col < 4; ++col) {
            // Row 2, column 1 must hold 10. The const access is checked by value and the other by
            // address, since assigning through m(row, col) has to reach the stored entry.
            EXPECT_EQ(static_cast<float>(row * 4 + col + 1), constM(row, col));
            EXPECT_EQ(&m.m[row][col], &m(row, col));
        }
    }
    EXPECT_EQ(2.0f, m._12);
    EXPECT_EQ(5.0f, m._21);
    EXPECT_EQ(13.0f, m._41);
    EXPECT_EQ(16.0f, m._44);
}

TEST(MatrixTest, BuildersFillTheDocumentedEntries) {
    const float angle = 0.6f;
    // Taken from the same float angle, because the comparison below allows no tolerance. The sine
    // appears negated in the first row and positive in the third; swapped signs would turn the
    // other way.
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const struct {
        const char* name;
        D3DXMATRIX built, expected;
    } cases[] = {
        {"identity", Identity(), D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
        {"translation", Translation(3.0f, -5.0f, 7.0f),
         D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, -5, 7, 1)},
        {"scaling", Scaling(2.0f, -3.0f, 0.5f),
         D3DXMATRIX(2, 0, 0, 0, 0, -3, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1)},
        {"rotation y", RotationY(angle),
         D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_TRUE(MatricesNear(test.expected, test.built, 0.0f));
    }
}

TEST(MatrixTest, MultiplySumsRowsOfTheLeftByColumnsOfTheRight) {
    // Scales x by 2 and adds w into x.
    const D3DXMATRIX b(2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1);
    // Only the first column changes: each entry is the row's first number doubled plus its fourth.
    // Row one gives 1 * 2 + 4 = 6 and row four 13 * 2 + 16 = 42.
    const D3DXMATRIX expected(6, 2, 3, 4, 18, 6, 7, 8, 30, 10, 11, 12, 42, 14, 15, 16);
    const D3DXMATRIX a = Numbered();

    D3DXMATRIX out;
    EXPECT_EQ(&out, D3DXMatrixMultiply(&out, &a, &b));
    EXPECT_TRUE(MatricesNear(expected, out, 0.0f));
    EXPECT_TRUE(MatricesNear(expected, a * b, 0.0f));

    D3DXMATRIX accumulated = a;
    // The third route to the same product. It multiplies on the right, so accumulated steps act in
    // the order they are written.
    EXPECT_EQ(&accumulated, &(accumulated *= b));
    EXPECT_TRUE(MatricesNear(expected, accumulated, 0.0f));
}

TEST(MatrixTest, MultiplyAppliesTheLeftOperandFirst) {
    const D3DXMATRIX scaleThenTranslate =
        Scaling(0.05f, 0.05f, 0.05f) * Translation(3.0f, 5.0f, 1.0f);
    EXPECT_TRUE(MatricesNear(
        D3DXMATRIX(0.05f, 0, 0, 0, 0, 0.05f, 0, 0, 0, 0, 0.05f, 0, 3, 5, 1, 1),
        scaleThenTranslate, 0.0f));
    // The point is scaled to 0.05 first and then moved, so x ends at 0.05 + 3 = 3.05.
    EXPECT_TRUE(VectorsNear({3.05f, 5.05f, 1.05f},
                            Transform(D3DXVECTOR3(1.0f, 1.0f, 1.0f), scaleThenTranslate)));

    // In the other order the scale also shrinks the offset, 3 * 0.05 = 0.15. That product is
    // rounded, so this comparison uses the default tolerance.
    const D3DXMATRIX translateThenScale =
        Translation(3.0f, 5.0f, 1.0f) * Scaling(0.05f, 0.05f, 0.05f);
    EXPECT_TRUE(MatricesNear(
        D3DXMATRIX(0.05f, 0, 0, 0, 0, 0.05f, 0, 0, 0, 0, 0.05f, 0, 0.15f, 0.25f, 0.05f, 1),
        translateThenScale));
}

TEST(MatrixTest, MultiplyAllowsOutputToBeAnOperand) {
    const D3DXMATRIX a = General();
    const D3DXMATRIX b = Numbered();

    // Output over the left operand, then over the right, then over both. Each entry of a product
    // needs a whole row and a whole column, so writing into an operand too early would spoil later
    // entries. The bytes must match because the arithmetic is the same.
    D3DXMATRIX left = a;
    EXPECT_EQ(&left, D3DXMatrixMultiply(&left, &left, &b));
    EXPECT_TRUE(SameBytes(Multiply(a, b), left));

    D3DXMATRIX right = b;
    EXPECT_EQ(&right, D3DXMatrixMultiply(&right, &a, &right));
    EXPECT_TRUE(SameBytes(Multiply(a, b), right));

    D3DXMATRIX both = a;
    EXPECT_EQ(&both, D3DXMatrixMultiply(&both, &both, &both));
    EXPECT_TRUE(SameBytes(Multiply(a, a), both));
}

// ---- Inverse -------------------------------------------------------------------------------

TEST(InverseTest, ProductWithTheInverseIsIdentity) {
    const struct {
        const char* name;
        D3DXMATRIX matrix;
    } cases[] = {
        {"general", General()},
        {"view", LookAt({3.0f, 4.0f, -10.0f}, {1.0f, 0.0f, 2.0f})},
        {"projection", Perspective(kQuarterTurn, 4.0f / 3.0f, 1.0f, 1000.0f)},
        {"world", Scaling(0.05f, 0.05f, 0.05f) * RotationY(1.2f) * Translation(3, 5, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX inverse;
        ASSERT_EQ(&inverse, D3DXMatrixInverse(&inverse, nullptr, &c.matrix));
        // Both orders are checked, so a result that undoes the matrix from one side only through
        // rounding or a misplaced entry does not pass.
        EXPECT_TRUE(MatricesNear(Identity(), c.matrix * inverse));
        EXPECT_TRUE(MatricesNear(Identity(), inverse * c.matrix));
    }
}

TEST(InverseTest, WritesTheDeterminantWhenAsked) {
    const struct {
        const char* name;
        D3DXMATRIX matrix;
        float determinant;
    } cases[] = {
        {"general", General(), 34.0f},
        {"scaling", Scaling(2.0f, 3.0f, -4.0f), -24.0f},
        {"translation", Translation(3.0f, 5.0f, 1.0f), 1.0f},
        {"rotation", RotationY(0.7f), 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // None of the expected determinants is zero, so one that was never written fails.
        float determinant = 0.0f;
        D3DXMATRIX withDeterminant;
        D3DXMATRIX withoutDeterminant;
        ASSERT_NE(nullptr, D3DXMatrixInverse(&withDeterminant, &determinant, &c.matrix));
        ASSERT_NE(nullptr, D3DXMatrixInverse(&withoutDeterminant, nullptr, &c.matrix));
        EXPECT_NEAR(c.determinant, determinant, kTolerance);
        // Asking for the determinant must not alter the inverse, not even in its last bit.
        EXPECT_TRUE(SameBytes(withDeterminant, withoutDeterminant));
    }
}

TEST(InverseTest, SingularMatrixReturnsNullAndLeavesOutputUntouched) {
    // The general matrix is invertible; clearing its third column alone makes it singular.
    D3DXMATRIX noZColumn = General();
    for (UINT row = 0; row < 4; ++row) {
        noZColumn(row, 2) = 0.0f;
    }
    const struct {
        const char* name;
        D3DXMATRIX matrix;
    } cases[] = {
        {"flattened", Scaling(1.0f, 0.0f, 1.0f)},
        {"rows in arithmetic progression", Numbered()},
        {"zero column", noZColumn},
        {"zero", D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Recognisable starting values: the matrix must keep its own after the failure, while the
        // determinant must change from 123 to 0.
        const D3DXMATRIX sentinel = Translation(7.0f, 8.0f, 9.0f);
        D3DXMATRIX out = sentinel;
        float determinant = 123.0f;
        EXPECT_EQ(nullptr, D3DXMatrixInverse(&out, &determinant, &c.matrix));
        // Exactly zero, not merely small: these entries are small whole numbers, and a rounded
        // remainder would make a singular matrix look invertible.
        EXPECT_EQ(0.0f, determinant);
        EXPECT_TRUE(SameBytes(sentinel, out));
    }
}

TEST(InverseTest, OutputMayBeTheInput) {
    const D3DXMATRIX original = General();
    D3DXMATRIX expected;
    ASSERT_NE(nullptr, D3DXMatrixInverse(&expected, nullptr, &original));

    D3DXMATRIX m = original;
    // Every entry of the inverse depends on many entries of the input, so the input must be read
    // in full before the first write.
    EXPECT_EQ(&m, D3DXMatrixInverse(&m, nullptr, &m));
    EXPECT_TRUE(SameBytes(expected, m));
}

// ---- Camera --------------------------------------------------------------------------------

TEST(CameraTest, ProgramViewIsATranslationAlongZ) {
    const D3DXMATRIX view = LookAt({0.0f, 0.0f, -10.0f}, {0.0f, 0.0f, 0.0f});
    // The camera looks along +z with y up, so its axes are the world's and just the eye's offset
    // of 10 remains. A -0 in the result would still pass.
    EXPECT_TRUE(MatricesNear(Translation(0.0f, 0.0f, 10.0f), view, 0.0f));
}

TEST(CameraTest, LookAtPlacesPointsInViewSpace) {
    // The view space is left-handed: right is up cross forward. Looking along -x that is (0, 1, 0)
    // cross (-1, 0, 0) = (0, 0, 1), so a world point at z = 1 appears at view x = 1, ten units
    // ahead.
    const struct {
        const char* name;
        D3DXVECTOR3 eye, at, world, view;
    } cases[] = {
        {"looking +z", {0, 0, -10}, {0, 0, 0}, {1, 2, 3}, {1, 2, 13}},
        {"looking -x, right is +z", {10, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 10}},
        {"looking -x, up stays up", {10, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 10}},
        {"looking -z, right is -x", {0, 0, 10}, {0, 0, 0}, {1, 0, 0}, {-1, 0, 10}},
        {"off-centre eye", {3, 4, -10}, {3, 4, 0}, {3, 4, 0}, {0, 0, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const D3DXMATRIX view = LookAt(c.eye, c.at);
        EXPECT_TRUE(VectorsNear(c.view, Transform(c.world, view)));
        // Whatever the direction, the eye itself must land on the view-space origin.
        EXPECT_TRUE(VectorsNear({0, 0, 0}, Transform(c.eye, view)));
    }
}

TEST(CameraTest, LookAtHasAnOrthonormalRotation) {
    const D3DXMATRIX view = LookAt({3.0f, 4.0f, -10.0f}, {1.0f, 0.0f, 2.0f});
    D3DXMATRIX rotation = view;
    // Removing the translation leaves the pure rotation. Its product with its transpose is the
    // identity only if the rows have unit length and are perpendicular to each other.
    rotation._41 = rotation._42 = rotation._43 = 0.0f;
    D3DXMATRIX transposed;
    for (UINT row = 0; row < 4; ++row) {
        for (UINT col = 0; col < 4; ++col) {
            transposed(row, col) = rotation(col, row);
        }
    }
    EXPECT_TRUE(MatricesNear(Identity(), rotation * transposed));
    EXPECT_EQ(1.0f, view._44);
}

TEST(CameraTest, ProgramProjection) {
    // Ties the bit pattern behind kQuarterTurn to D3DX_PI / 2, so the two cannot drift apart.
    EXPECT_EQ(0x3FC90FDBu, BitsOf(D3DX_PI / 2));
    const D3DXMATRIX p = Perspective(kQuarterTurn, 1.0f, 1.0f, 1000.0f);
    // The scales are the cotangent of half the angle, which for a quarter turn is 1. They come
    // from a rounded tangent, so EXPECT_FLOAT_EQ allows four float steps. _34 is compared exactly:
    // it is the 1 that copies view depth into w.
    EXPECT_FLOAT_EQ(1.0f, p._11);
    EXPECT_FLOAT_EQ(1.0f, p._22);
    EXPECT_FLOAT_EQ(1000.0f / 999.0f, p._33);
    EXPECT_FLOAT_EQ(-1000.0f / 999.0f, p._43);
    EXPECT_EQ(1.0f, p._34);
    EXPECT_EQ(0.0f, p._44);
}

TEST(CameraTest, ProjectionLeavesOtherEntriesZero) {
    const D3DXMATRIX p = Perspective(0.8f, 16.0f / 9.0f, 0.5f, 200.0f);
    // Half of the 0.8 field of view. The cotangent is about 2.365, and dividing by the 16:9 aspect
    // gives an x scale of about 1.330, so a lens that mixed up the two axes fails.
    const float yScale = 1.0f / std::tan(0.4f);
    EXPECT_TRUE(MatricesNear(D3DXMATRIX(yScale / (16.0f / 9.0f), 0, 0, 0,
                                        0, yScale, 0, 0,
                                        0, 0, 200.0f / 199.5f, 1,
                                        0, 0, -0.5f * 200.0f / 199.5f, 0),
                             p));
}

// ---- Default construction ------------------------------------------------------------------

// Keeps the compiler from treating the bytes around a placement new as dead or undefined
// (GCC drops stores made before an object's lifetime begins), so the test sees real memory.
void KeepMemoryObservable(void* p) {
    // Emits no instruction. The pointer operand and the memory clobber make the compiler assume
    // that the bytes behind p are read and changed here.
    asm volatile("" : : "r"(p) : "memory");
}

template <typename T>
class DefaultConstructionTest : public ::testing::Test {
protected:
    // Not zero, so a constructor that clears its members changes the bytes and is caught.
    static constexpr unsigned char kFill = 0xA5;

    // Builds a T over a filled buffer and reports whether every byte survived.
    template <typename Construct>
    static bool KeepsBytes(Construct construct) {
        // Placement new needs storage aligned for T, which a plain byte array does not promise.
        alignas(T) unsigned char buffer[sizeof(T)];
        std::memset(buffer, kFill, sizeof buffer);
        // The first barrier makes the fill really happen before construction, the second keeps it
        // visible to the copy afterwards. Without them the check could read something other than
        // what the constructor left.
        KeepMemoryObservable(buffer);
        T* object = construct(buffer);
        KeepMemoryObservable(object);
        unsigned char after[sizeof(T)];
        // Copying the bytes out avoids reading uninitialised floats as floats.
        std::memcpy(after, object, sizeof after);
        for (unsigned char byte : after) {
            if (byte != kFill) {
                return false;
            }
        }
        return true;
    }
};

using DefaultConstructedTypes = ::testing::Types<D3DXVECTOR3, D3DXMATRIX>;
TYPED_TEST_SUITE(DefaultConstructionTest, DefaultConstructedTypes);

TYPED_TEST(DefaultConstructionTest, LeavesMemoryAsItWas) {
    EXPECT_TRUE(this->KeepsBytes([](void* p) { return new (p) TypeParam; }));
    // Value-initialisation would zero a defaulted constructor; ours must not.
    EXPECT_TRUE(this->KeepsBytes([](void* p) { return new (p) TypeParam(); }));
    // Empty braces would zero an aggregate too, so this also fails if the type loses its own
    // constructor.
    EXPECT_TRUE(this->KeepsBytes([](void* p) { return new (p) TypeParam{}; }));
}

// ---- Colours -------------------------------------------------------------------------------

TEST(ColorTest, PacksEachComponentIntoItsByte) {
    // A component is clamped to 0..1, scaled by 255 and rounded to nearest: 0.5 gives 127.5 and so
    // 128, 0.998 gives 254.49 and so 254, 0.999 gives 254.7 and so 255. NaN packs as 0. Converting
    // NaN or an out-of-range float straight to an integer is undefined in C++, so these cases have
    // to be caught before the conversion.
    const struct {
        float component;
        DWORD expected;
    } cases[] = {
        {1.0f, 255},  {0.0f, 0},      {0.5f, 128},       {2.0f, 255},         {-0.5f, 0},
        {kNaN, 0},    {kInfinity, 255}, {-kInfinity, 0}, {0.001f, 0},         {0.2f, 51},
        {0.998f, 254}, {0.999f, 255},  {-0.0f, 0},       {1.0f / 255.0f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.component);
        // Each value is tried in all four positions with the others at zero, so a component that
        // spilled into a neighbouring byte would show.
        EXPECT_EQ(c.expected << 16, DWORD(D3DXCOLOR(c.component, 0.0f, 0.0f, 0.0f)));
        EXPECT_EQ(c.expected << 8, DWORD(D3DXCOLOR(0.0f, c.component, 0.0f, 0.0f)));
        EXPECT_EQ(c.expected, DWORD(D3DXCOLOR(0.0f, 0.0f, c.component, 0.0f)));
        EXPECT_EQ(c.expected << 24, DWORD(D3DXCOLOR(0.0f, 0.0f, 0.0f, c.component)));
    }
}

TEST(ColorTest, PacksAsAlphaRedGreenBlue) {
    const D3DCOLOR packed = D3DXCOLOR(1.0f, 0.5f, 0.0f, 0.2f);
    // The constructor takes red, green, blue, alpha, but alpha goes into the top byte: 0.2 is 51
    // or 0x33, then 0xFF, 0x80 and 0x00.
    EXPECT_EQ(0x33FF8000u, packed);
}

}  // namespace
