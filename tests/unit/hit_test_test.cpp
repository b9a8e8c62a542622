// The segment-sphere hit test and its closest-point rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "picking/hit_test.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A NaN coordinate fails here too, since no comparison with the tolerance holds for it.
void ExpectNear(const D3DXVECTOR3& got, const D3DXVECTOR3& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

TEST(ClosestPointOnSegment, ClampsToTheEndsAndDropsThePerpendicularBetween) {
    const D3DXVECTOR3 a(1, 0, 0), b(5, 0, 0);
    struct Case {
        const char* what;
        D3DXVECTOR3 point, expected;
    };
    // The segment is 4 long, with t measured from A. (2.5, 4, -1) has t = 1.5, so only its x
    // survives; (5, -2, 7) has t = 4, the full length, and gives B itself.
    const Case cases[] = {
        {"level with A (t = 0)", {1, 3, 0}, a},
        {"behind A, nearer the line than to A", {-2, 0.1f, 0}, a},
        {"t equal to the length", {5, -2, 7}, b},
        {"beyond B", {9, 1, 0}, b},
        {"strictly between", {2.5f, 4, -1}, {2.5f, 0, 0}},
    };
    for (const Case& c : cases) ExpectNear(ClosestPointOnSegment(a, b, c.point), c.expected, c.what);
}

TEST(ClosestPointOnSegment, DegenerateSegmentGivesItsPoint) {
    // With both ends equal the length is zero, so there is no direction to divide out and the
    // answer must still be a finite point.
    const D3DXVECTOR3 a(2, 3, 4);
    ExpectNear(ClosestPointOnSegment(a, a, {9, 9, 9}), a, "A equal to B");
}

TEST(SegmentHitsSphere, RadiusIsInclusive) {
    const D3DXVECTOR3 a(0, 0, 0), b(10, 0, 0);
    struct Case {
        const char* what;
        D3DXVECTOR3 centre;
        float radius;
        bool hit;
    };
    // (4, 2, 0) is nearest to (4, 0, 0), exactly 2 away, and nextafter gives the largest float
    // below 2, so the first two cases differ by the smallest possible step. (-3, 0.1, 0) is 0.1
    // from the endless line but about 3 from A.
    const Case cases[] = {
        {"distance equal to the radius", {4, 2, 0}, 2.0f, true},
        {"just beyond the radius", {4, 2, 0}, std::nextafter(2.0f, 0.0f), false},
        {"centre on the segment", {7, 0, 0}, 0.5f, true},
        {"beyond B, within reach of B", {11, 0, 0}, 1.0f, true},
        {"beyond B, out of reach", {11.5f, 0, 0}, 1.0f, false},
        {"behind A: the line is close, A is not", {-3, 0.1f, 0}, 1.0f, false},
    };
    for (const Case& c : cases) EXPECT_EQ(SegmentHitsSphere(a, b, c.centre, c.radius), c.hit) << c.what;
}

TEST(SegmentHitsSphere, NotANumberAnywhereIsNoHit) {
    const D3DXVECTOR3 a(0, 0, 0), b(10, 0, 0), centre(5, 0, 0);
    const D3DXVECTOR3 bad(kNaN, 0, 0);
    // Shows that the plain arguments hit, so that each miss below is owed to the one value
    // replaced.
    EXPECT_TRUE(SegmentHitsSphere(a, b, centre, 1.0f)) << "the baseline hits";
    EXPECT_FALSE(SegmentHitsSphere(bad, b, centre, 1.0f)) << "A";
    EXPECT_FALSE(SegmentHitsSphere(a, bad, centre, 1.0f)) << "B";
    EXPECT_FALSE(SegmentHitsSphere(a, b, bad, 1.0f)) << "centre";
    EXPECT_FALSE(SegmentHitsSphere(a, b, centre, kNaN)) << "radius";
    const float inf = std::numeric_limits<float>::infinity();
    // Subtracting the ends' x gives infinity minus infinity, which is NaN, so this reaches the
    // same rule from inputs that are not NaN themselves.
    EXPECT_FALSE(SegmentHitsSphere({inf, 0, 0}, {inf, 1, 0}, centre, 1.0f)) << "infinite segment";
}

TEST(Distance, IsTheLengthOfTheDifferenceEitherWay) {
    // The difference is (3, 4, 0), so the length is 5; swapping the points only flips signs, which
    // squaring removes.
    EXPECT_FLOAT_EQ(Distance({1, 2, 3}, {4, 6, 3}), 5.0f);
    EXPECT_FLOAT_EQ(Distance({4, 6, 3}, {1, 2, 3}), 5.0f);
}

}  // namespace
