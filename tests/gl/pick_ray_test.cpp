// The pick segment against the camera the frame sets, for client areas of every shape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/main_window.h"
#include "picking/hit_test.h"
#include "picking/pick_ray.h"
#include "render/frame.h"
#include "testing.h"
#include "tests/support/scene.h"

namespace {

// Sets up the window, device and camera by calling the program's own functions, without running
// its message loop. The tests pass cursor positions to BuildPickRay and check the segment either
// against known world points or by sending its ends back through the device's transforms with
// Project.
class PickRayTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Install();
        WNDCLASSEXA wc;
        std::memset(&wc, 0, sizeof wc);
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = MainWndProc;
        wc.lpszClassName = "Pick Ray Test";
        RegisterClassExA(&wc);
        // The tests count on this giving a client area of 600 by 600 too, so that 300, 300 is its
        // centre.
        g_hWnd = CreateWindowExA(0, "Pick Ray Test", "", WS_OVERLAPPEDWINDOW, 100, 100, 600, 600,
                                 nullptr, nullptr, nullptr, nullptr);
        InitDevice(g_hWnd);
        // On failure SetUp returns here, before the camera needs the device. The test body is then
        // skipped, but TearDown still runs.
        ASSERT_NE(g_pDevice, nullptr);
        SetupCamera();
    }
    void TearDown() override {
        ReleaseDevice();
        headless::EndProcess();
    }

    // Where a world point lands in normalised device coordinates under the frame's camera.
    static D3DXVECTOR3 Project(const D3DXVECTOR3& world) {
        D3DXMATRIX view, projection, viewProjection;
        g_pDevice->GetTransform(D3DTS_VIEW, &view);
        g_pDevice->GetTransform(D3DTS_PROJECTION, &projection);
        // Direct3D multiplies row vectors from the left, so the view comes first.
        // D3DXVec3TransformCoord then divides by w, which leaves x and y from -1 to 1 across the
        // client area.
        D3DXMatrixMultiply(&viewProjection, &view, &projection);
        D3DXVECTOR3 ndc;
        D3DXVec3TransformCoord(&ndc, &world, &viewProjection);
        return ndc;
    }
};

void ExpectNear(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float tolerance) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST_F(PickRayTest, CentreOfTheClientAreaLooksThroughTheOrigin) {
    D3DXVECTOR3 vA, vB;
    BuildPickRay(300, 300, &vA, &vB);
    ExpectNear(vA, {0, 0, 0}, 1e-5f);
    // Looser than for the near end: floats near 989 are about 0.00006 apart, so 1e-5 would demand
    // an exact result.
    ExpectNear(vB, {0, 0, 989}, 1e-3f);
    EXPECT_EQ(g_fWidth, 600.0f);
    EXPECT_EQ(g_fHeight, 600.0f);
    EXPECT_EQ(g_fAspect, 1.0f);
    EXPECT_EQ(g_fHalfWidth, 300.0f);
    EXPECT_EQ(g_fHalfHeight, 300.0f);
}

TEST_F(PickRayTest, SegmentProjectsOntoTheCursorForEveryClientShape) {
    struct Case {
        int width, height, x, y;
    };
    const Case cases[] = {
        {600, 600, 0, 0},       // top-left corner
        {600, 600, 600, 600},   // bottom-right corner
        {600, 600, 123, 457},
        {600, 600, -300, 900},  // outside the client area: nothing clamped
        {800, 400, 600, 100},   // wide: three quarters across
        {800, 400, 0, 400},
        {400, 800, 50, 700},    // tall
        {600, 578, 411, 200},   // a title bar's worth shorter
    };
    for (const Case& c : cases) {
        // SetupCamera is not called again, so BuildPickRay has to fit the new shape to the camera
        // as SetUp left it.
        headless::ResizeClient(c.width, c.height);
        D3DXVECTOR3 vA, vB;
        BuildPickRay(c.x, c.y, &vA, &vB);
        // Client y grows downwards and device y upwards, hence the flip. For 600, 100 in 800 x 400
        // this gives 0.5, 0.5; for -300, 900 in 600 x 600 it gives -2, -2.
        const D3DXVECTOR3 cursor(2.0f * c.x / c.width - 1.0f, 1.0f - 2.0f * c.y / c.height, 0);
        // Both ends must land on the cursor, which holds only if the segment lies on a line
        // through the eye. Depth is checked separately in world units below.
        for (const D3DXVECTOR3& end : {vA, vB}) {
            D3DXVECTOR3 ndc = Project(end);
            EXPECT_NEAR(ndc.x, cursor.x, 1e-4f) << c.width << "x" << c.height << " at " << c.x << "," << c.y;
            EXPECT_NEAR(ndc.y, cursor.y, 1e-4f) << c.width << "x" << c.height << " at " << c.x << "," << c.y;
        }
        EXPECT_NEAR(vA.z, 0.0f, 1e-4f) << "the near end lies at view depth 10: world z = 0";
        EXPECT_NEAR(vB.z, 989.0f, 1e-2f) << "the far end at view depth 999";
    }
}

TEST_F(PickRayTest, FollowsAResizeFromTheNextCall) {
    D3DXVECTOR3 vA, vB;
    BuildPickRay(400, 300, &vA, &vB);
    // 400 of 600 is 1/3 of the way from the centre to the right edge, and that edge is at x = 10
    // where world z = 0. At a width of 1200 the same 400 is 1/3 of the way to the left, hence
    // -10/3.
    EXPECT_NEAR(vA.x, 10.0f / 3.0f, 1e-4f);
    headless::ResizeClient(1200, 600);
    BuildPickRay(400, 300, &vA, &vB);
    EXPECT_NEAR(vA.x, -10.0f / 3.0f, 1e-4f) << "now left of the centre";
    EXPECT_EQ(g_fWidth, 1200.0f);
    EXPECT_EQ(g_fAspect, 0.5f);
}

TEST_F(PickRayTest, EmptyClientAreaGivesNonFinitePointsAndNoHit) {
    headless::ResizeClient(0, 0);
    D3DXVECTOR3 vA, vB;
    BuildPickRay(0, 0, &vA, &vB);
    // One coordinate that is not finite is enough to pass.
    EXPECT_FALSE(std::isfinite(vA.x) && std::isfinite(vA.y));
    EXPECT_FALSE(std::isfinite(vB.x) && std::isfinite(vB.y));
    for (const scene::Sphere& sphere : scene::kSpheres) {
        const D3DXVECTOR3 centre(float(sphere.x), float(sphere.y), float(sphere.z));
        // Comparisons with NaN are false, so a hit test that only rejects distances greater than
        // the radius would report a hit here. Keep this in mind when rearranging its conditions.
        EXPECT_FALSE(SegmentHitsSphere(vA, vB, centre, float(sphere.radius))) << sphere.name;
    }
}

}  // namespace
