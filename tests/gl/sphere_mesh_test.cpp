// The sphere mesh inside the real program on the headless host: its buffers as built at
// start-up, its draw calls, and the frames it draws, read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "render/frame.h"
#include "scene/sphere_mesh.h"
#include "testing.h"
#include "tests/support/pixels.h"
#include "tests/support/scene.h"

namespace {

using seam::Call;
using seam::Trace;

// Colours are packed as alpha, red, green and blue bytes from the top, so both are fully opaque.
// Tests compare them through Rgb, which leaves alpha out of the match.
const D3DCOLOR kRed = 0xFFFF0000;
const D3DCOLOR kBlue = 0xFF0000FF;

using pixels::Rgb;

// Runs the program and calls `atStart` once, after start-up and before the first frame, then
// closes the window.
headless::Run RunAtStart(const std::function<void()>& atStart) {
    // The hook captures by reference, which holds because RunWinMain returns only after the
    // program has ended. By then the device and its buffers are gone too, so `atStart` has to copy
    // out whatever a test checks later.
    headless::Script script;
    script.beforePump = [&](int pump) {
        if (pump != 1) return;
        atStart();
        headless::RequestClose();
    };
    return headless::RunWinMain(script);
}

// One frame of the camera and whatever `draw` renders with the mesh, read back.
headless::Image DrawFrame(const std::function<void()>& draw) {
    // The clear must come before the draw and reset depth to 1.0, the farthest value; otherwise
    // depths left by an earlier frame could hide this one's sphere. The target must be cleared
    // too, since lit pixels are found by differing from the clear colour.
    SetupCamera();
    g_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, scene::Opaque(scene::kClear),
                     1.0f, 0);
    g_pDevice->BeginScene();
    draw();
    g_pDevice->EndScene();
    g_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
    headless::Image image;
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed read is
    // recorded and the image is still returned.
    EXPECT_TRUE(headless::ReadFrame(&image));
    return image;
}

// Count, bounding box and colours of a set of pixels. The starting bounds are inverted, so with
// nothing added minX is above maxX and a loop from one to the other runs zero times. Check `count`
// before using the bounds in arithmetic.
struct LitPixels {
    int count = 0;
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
    std::vector<Rgb> colours;  // distinct, in the order first seen

    void Add(int x, int y, Rgb rgb) {
        ++count;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
        if (std::find(colours.begin(), colours.end(), rgb) == colours.end())
            colours.push_back(rgb);
    }
};

// Pixels that are not the clear colour, within columns [x0, x1).
LitPixels LitIn(const headless::Image& image, int x0, int x1) {
    LitPixels lit;
    for (int y = 0; y < image.height; ++y)
        for (int x = x0; x < x1; ++x)
            if (Rgb(image.At(x, y)) != Rgb(scene::kClear)) lit.Add(x, y, Rgb(image.At(x, y)));
    return lit;
}

// Both ends are included, so {10, 11} means two rows.
struct Rows {
    int first, last;
};

// The mean of one 8-bit channel (the shift names it) over the lit pixels of some rows.
double MeanChannel(const headless::Image& image, Rows rows, int shift) {
    // Clear-coloured pixels are skipped, so gaps between the wires don't dilute the mean. A shift
    // of 16 gives red, 8 green and 0 blue: 0xFFFF0000 >> 16 & 0xFF is 255.
    double sum = 0;
    int count = 0;
    for (int y = rows.first; y <= rows.last; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (Rgb(image.At(x, y)) == Rgb(scene::kClear)) continue;
            sum += (image.At(x, y) >> shift) & 0xFF;
            ++count;
        }
    }
    // Rows without a lit pixel give 0 instead of dividing by zero, so a result of 0 alone doesn't
    // prove that anything was drawn there.
    return count ? sum / count : 0;
}

// Each test gets its own headless host: it is installed before the body runs and torn down
// afterwards, even when an ASSERT leaves the body early. Faults and traces can therefore be set up
// from the first line of a test.
class SphereMeshTest : public ::testing::Test {
protected:
    void SetUp() override { headless::Install(); }
    void TearDown() override { headless::EndProcess(); }
};

// Copy of the mesh's state taken while the program is running, for checks made after it has
// exited.
struct Built {
    DWORD vertices = 0, indices = 0, primitives = 0;
    std::vector<SphereVertex> vertexData;
    std::vector<WORD> indexData;
    D3DXVECTOR3 pos{}, scale{};
};

// `count` is in elements, not bytes, and must not exceed what the buffer holds. T is named by the
// caller and Buffer is deduced, so one function serves vertex and index buffers. If the lock
// yields no pointer, the result is `count` zeroed elements.
template <class T, class Buffer>
std::vector<T> ReadBuffer(Buffer* buffer, size_t count) {
    BYTE* data = nullptr;
    std::vector<T> copy(count);
    EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    if (data) std::memcpy(copy.data(), data, count * sizeof(T));
    buffer->Unlock();
    return copy;
}

TEST_F(SphereMeshTest, StartUpBuildsTheUnitSphereStrip) {
    Built built;
    // Tracing has to begin before the program does, because the buffers are created during
    // start-up, ahead of the hook.
    headless::StartTrace();
    headless::Run run = RunAtStart([&] {
        built.vertices = g_sphere.m_nVertices;
        built.indices = g_sphere.m_nIndices;
        built.primitives = g_sphere.m_nPrimitives;
        built.pos = g_sphere.m_vPos;
        built.scale = g_sphere.m_vScale;
        built.vertexData = ReadBuffer<SphereVertex>(g_sphere.m_pVB, 208);
        built.indexData = ReadBuffer<WORD>(g_sphere.m_pIB, 390);
    });
    Trace trace = headless::StopTrace();
    ASSERT_EQ(run.exitCode, 0);

    // 16 rows of 13 vertices make 208. The 15 bands between rows take 2 * 13 indices each, making
    // 390, and a strip of 390 indices yields 390 - 2 = 388 triangles. At 28 bytes a vertex and 2
    // an index, the buffers are 5824 and 780 bytes long.
    EXPECT_EQ(built.vertices, 208u);
    EXPECT_EQ(built.indices, 390u);
    EXPECT_EQ(built.primitives, 388u);
    EXPECT_EQ(std::vector<float>({built.pos.x, built.pos.y, built.pos.z}),
              std::vector<float>({0, 0, 0}));
    EXPECT_EQ(std::vector<float>({built.scale.x, built.scale.y, built.scale.z}),
              std::vector<float>({1, 1, 1}));
    // Lengths, usage, format and pool exactly; the whole of each buffer written once.
    for (const Call& call : {Call("CreateVertexBuffer", {5824, 0, 0x52, 0}),
                             Call("CreateIndexBuffer", {780, 0, 101, 1}),
                             Call("VertexBuffer::Lock", {0, 0, 0x0}),
                             Call("IndexBuffer::Lock", {0, 780, 0x0})})
        EXPECT_NE(std::find(trace.begin(), trace.end(), call), trace.end()) << call;

    const std::vector<SphereVertex>& v = built.vertexData;
    ASSERT_EQ(v.size(), 208u);
    const float kFloat = 1e-6f;
    // Each pole is a full row of 13 coincident vertices: 0 to 12 at the top, 195 to 207 at the
    // bottom. The bottom x and z get a tolerance because the sine of a rounded pi is tiny but not
    // zero.
    for (int n = 0; n < 13; ++n) {
        SCOPED_TRACE("pole vertex " + std::to_string(n));
        EXPECT_EQ(v[n].position.x, 0.0f);
        EXPECT_EQ(v[n].position.y, 1.0f);
        EXPECT_EQ(v[n].position.z, 0.0f);
        EXPECT_EQ(v[n].normal.y, 1.0f);
        EXPECT_NEAR(v[195 + n].position.x, 0.0f, kFloat);
        EXPECT_EQ(v[195 + n].position.y, -1.0f);
        EXPECT_NEAR(v[195 + n].position.z, 0.0f, kFloat);
    }
    // Angle between neighbouring rows: pole to pole is pi, split into 15 bands.
    const float ring = 3.1415927f / 15;
    // The first and last vertices of row 1 share a position, one at each end of the turn, so the
    // row closes without wrapping its indices.
    for (int n : {13, 25}) {
        SCOPED_TRACE("row 1 seam vertex " + std::to_string(n));
        EXPECT_NEAR(v[n].position.x, 0.0f, kFloat);
        EXPECT_FLOAT_EQ(v[n].position.y, std::cos(ring));
        EXPECT_FLOAT_EQ(v[n].position.z, std::sin(ring));
        EXPECT_NEAR(v[n].normal.z, std::sin(ring), kFloat);
    }
    EXPECT_EQ(v[0].diffuse, 0xFF00FF00u) << "the ramp starts opaque green";
    EXPECT_EQ(v[207].diffuse, 0xFFFF00FFu) << "and ends opaque magenta";

    const std::vector<WORD>& i = built.indexData;
    ASSERT_EQ(i.size(), 390u);
    // Indices alternate between a row and the one below it: 0 and 13, then 1 and 14.
    EXPECT_EQ(std::vector<WORD>(i.begin(), i.begin() + 4), (std::vector<WORD>{0, 13, 1, 14}));
    // The join between bands has no extra indices. Triangles 12, 25, 13 and 25, 13, 26 both
    // contain vertices 25 and 13, which lie at the same point, so they have no area and draw no
    // stray face.
    EXPECT_EQ(std::vector<WORD>(i.begin() + 24, i.begin() + 28),
              (std::vector<WORD>{12, 25, 13, 26}));
    EXPECT_EQ(std::vector<WORD>(i.end() - 6, i.end()),
              (std::vector<WORD>{192, 205, 193, 206, 194, 207}));
    // The highest index is the last of the 208 vertices, so no index reaches past the vertex
    // buffer.
    EXPECT_EQ(*std::max_element(i.begin(), i.end()), 207);
}

TEST_F(SphereMeshTest, RenderSetsItsStatesAndDrawsTheWholeStripInOrder) {
    Trace trace;
    D3DMATRIX world{};
    RunAtStart([&] {
        g_pDevice->BeginScene();
        g_sphere.SetScale(0.05f);
        g_sphere.SetPosition(D3DXVECTOR3(3.0f, 5.0f, 1.0f));
        // The trace covers Render alone: the scene is opened and the setters run before it starts,
        // and the transform is read after it stops. The comparison below is exact, so an added,
        // dropped or reordered call in Render fails it.
        headless::StartTrace();
        g_sphere.Render();
        trace = headless::StopTrace();
        g_pDevice->GetTransform(D3DTS_WORLD, &world);
        g_pDevice->EndScene();
    });
    EXPECT_EQ(trace, (Trace{{"SetRenderState", {137, 0}},
                            {"SetTextureStageState", {0, 1, 2}},
                            {"SetTextureStageState", {0, 2, 0}},
                            {"SetRenderState", {7, 1}},
                            {"SetRenderState", {22, 1}},
                            {"SetTransform", {256}},
                            {"SetStreamSource", {0, 1, 28}},  // a buffer given
                            {"SetVertexShader", {0x52}},
                            {"SetIndices", {1, 0}},
                            {"SetRenderState", {8, 2}},
                            {"DrawIndexedPrimitive", {5, 0, 208, 0, 388}}}));
    // The trace entry for SetTransform holds only the state number, so the matrix is checked here.
    // Scale sits on the diagonal and the position, unscaled, in the last row: scaling comes first,
    // then the move. The comparison is bit for bit.
    const D3DXMATRIX expected(0.05f, 0, 0, 0, 0, 0.05f, 0, 0, 0, 0, 0.05f, 0, 3, 5, 1, 1);
    EXPECT_EQ(std::memcmp(&world, &expected, sizeof world), 0);
}

TEST_F(SphereMeshTest, FreshMeshDrawsTheUnitSphereAtTheOriginInItsColourRamp) {
    headless::Image frame;
    RunAtStart([&] { frame = DrawFrame([] { g_sphere.Render(); }); });
    ASSERT_EQ(frame.width, 600);
    LitPixels lit = LitIn(frame, 0, frame.width);
    // Must be fatal, since the bounds used below mean nothing when no pixel is lit.
    ASSERT_GT(lit.count, 100);
    // Radius 1 at distance 10 behind a 90-degree lens: 30 pixels on a 600-pixel client.
    EXPECT_NEAR((lit.minX + lit.maxX) / 2.0, 299.5, 2);
    // 299.5 is the middle of pixels 0 to 599.
    EXPECT_NEAR((lit.minY + lit.maxY) / 2.0, 299.5, 2);
    EXPECT_NEAR(lit.maxX - lit.minX, 60, 3);
    EXPECT_NEAR(lit.maxY - lit.minY, 60, 3);
    // Green at the top pole; past the first rows the ramp is clamped to magenta.
    EXPECT_GT(MeanChannel(frame, {lit.minY, lit.minY + 1}, 8), 128) << "green at the top";
    // The exact 255 for red also shows that these rows have lit pixels, without which the zero
    // green below would pass on an empty image.
    EXPECT_EQ(MeanChannel(frame, {lit.maxY - 4, lit.maxY}, 16), 255) << "red at the bottom";
    EXPECT_EQ(MeanChannel(frame, {lit.maxY - 4, lit.maxY}, 8), 0) << "no green at the bottom";
}

// Both draws use the same mesh, recoloured in between within one scene, so the second colour must
// not reach the first draw. At x = -3 and 3 the centres fall about 90 pixels either side of the
// middle, with a radius of about 30, so each sphere stays in its own half.
TEST_F(SphereMeshTest, EachDrawKeepsTheColourItWasIssuedWith) {
    headless::Image first, second;
    RunAtStart([&] {
        const auto drawBoth = [](bool recolour) {
            if (recolour) g_sphere.SetColour(kRed);
            g_sphere.SetPosition(D3DXVECTOR3(-3.0f, 0.0f, 0.0f));
            g_sphere.Render();
            if (recolour) g_sphere.SetColour(kBlue);
            g_sphere.SetPosition(D3DXVECTOR3(3.0f, 0.0f, 0.0f));
            g_sphere.Render();
        };
        first = DrawFrame([&] { drawBoth(true); });
        // Nothing is recoloured here, so the left sphere, red in the first frame, is expected to
        // be blue as well.
        second = DrawFrame([&] { drawBoth(false); });
    });
    LitPixels left = LitIn(first, 0, 300), right = LitIn(first, 300, 600);
    ASSERT_GT(left.count, 100);
    ASSERT_GT(right.count, 100);
    EXPECT_EQ(left.colours, std::vector<Rgb>{Rgb(kRed)})
        << "frame: " << pixels::Save(first, "first");
    EXPECT_EQ(right.colours, std::vector<Rgb>{Rgb(kBlue)})
        << "frame: " << pixels::Save(first, "first");
    // The last colour stays in the buffer for later frames.
    EXPECT_EQ(LitIn(second, 0, 600).colours, std::vector<Rgb>{Rgb(kBlue)})
        << "frame: " << pixels::Save(second, "second");
}

// The caller's vector is changed between SetPosition and the draw. A mesh that kept a pointer or
// reference to it would appear in the right half instead of the left.
TEST_F(SphereMeshTest, SetPositionCopiesItsArgument) {
    headless::Image frame;
    RunAtStart([&] {
        D3DXVECTOR3 where(-3.0f, 0.0f, 0.0f);
        g_sphere.SetPosition(where);
        where.x = 3.0f;
        frame = DrawFrame([] { g_sphere.Render(); });
    });
    EXPECT_GT(LitIn(frame, 0, 300).count, 100) << "frame: " << pixels::Save(frame, "frame");
    EXPECT_EQ(LitIn(frame, 300, 600).count, 0) << "frame: " << pixels::Save(frame, "frame");
}

// The far sphere is drawn last, so depth testing, not draw order, has to keep the near wires on
// top. It spans z 2 to 8 and the near one -1 to 1, so they never intersect. At distance 15 with
// radius 3 it covers about 60 pixels from its centre, twice the near sphere's 30, and surrounds it
// on screen.
TEST_F(SphereMeshTest, NearerWiresHideFartherOnesOnlyWhereTheyCover) {
    headless::Image front, both;
    RunAtStart([&] {
        const auto drawFront = [] {
            g_sphere.SetColour(kRed);
            g_sphere.SetPosition(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
            g_sphere.SetScale(1.0f);
            g_sphere.Render();
        };
        // The near sphere alone shows which pixels its wires cover. Colour, position and scale are
        // all set again on every call, so both frames draw it identically.
        front = DrawFrame(drawFront);
        both = DrawFrame([&] {
            drawFront();
            g_sphere.SetColour(kBlue);
            g_sphere.SetPosition(D3DXVECTOR3(0.0f, 0.0f, 5.0f));
            g_sphere.SetScale(3.0f);
            g_sphere.Render();
        });
    });
    // Both spheres as drawn, with the near one's wires on top wherever it drew them alone.
    headless::Image nearOnTop = both;
    int frontPixels = 0, blueInsideFront = 0;
    const LitPixels frontLit = LitIn(front, 0, 600);
    for (int y = frontLit.minY; y <= frontLit.maxY; ++y) {
        for (int x = frontLit.minX; x <= frontLit.maxX; ++x) {
            if (Rgb(front.At(x, y)) == Rgb(kRed)) {
                ++frontPixels;
                // Painting red over a copy changes nothing where `both` is already red, so the two
                // images match only if no near wire was hidden.
                nearOnTop.pixels[y * both.width + x] = kRed;
            } else if (Rgb(both.At(x, y)) == Rgb(kBlue)) {
                ++blueInsideFront;
            }
        }
    }
    EXPECT_TRUE(pixels::SameImage(both, nearOnTop, pixels::kExactRgb, "the near wires"));
    // These counts keep the comparison from passing on nothing: the near sphere must have drawn,
    // and blue must survive within its bounding box, so it hides no more than its wires cover.
    EXPECT_GT(frontPixels, 100);
    EXPECT_GT(blueInsideFront, 10) << "the far sphere shows between the near one's wires";
}

// One kind of failure to inject and its expected outcome. `inject` is a plain function pointer, so
// the lambdas given for it cannot capture. `name` also becomes part of the test's name, where only
// letters, digits and underscores are valid.
struct Refusal {
    std::string name;
    void (*inject)(seam::Faults&);
    bool draws;  // buffers granted: the draw goes ahead with whatever they hold
};

// Found by googletest through the namespace of Refusal, so failures show the case's name instead
// of its raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class SphereMeshRefusalTest : public SphereMeshTest,
                              public ::testing::WithParamInterface<Refusal> {};

TEST_P(SphereMeshRefusalTest, UsesAndReleasesOnlyWhatTheDeviceGranted) {
    // Has to precede RunWinMain, because the device and buffers are requested during start-up.
    GetParam().inject(headless::FaultsToInject());
    headless::Script script;
    // Drawn before the event pumps, so that a run without a device draws too.
    script.beforePump = [](int pump) {
        // With the device refused the pointer is null, so the scene calls are guarded. The mesh
        // calls are deliberately not: SetColour and Render must cope with a missing device or
        // buffer, on each of three pumps.
        if (g_pDevice) g_pDevice->BeginScene();
        g_sphere.SetColour(kRed);
        g_sphere.Render();
        if (g_pDevice) g_pDevice->EndScene();
        if (pump == 3) headless::RequestClose();
    };
    headless::StartTrace();
    headless::Run run = headless::RunWinMain(script);
    Trace trace = headless::StopTrace();

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.overran);
    const Call draw{"DrawIndexedPrimitive", {5, 0, 208, 0, 388}};
    // The whole call is matched, so a draw with other counts would not be taken for the mesh's.
    const bool drew = std::find(trace.begin(), trace.end(), draw) != trace.end();
    EXPECT_EQ(drew, GetParam().draws);
    const seam::LiveObjects live = run.liveAtExit;
    // Whatever was granted before or after the refusal must be released by exit, so one sum covers
    // every case.
    EXPECT_EQ(live.vertexBuffers + live.indexBuffers + live.devices + live.direct3d, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SphereMeshRefusalTest,
    ::testing::Values(
        Refusal{"VertexBuffer", [](seam::Faults& f) { f.refuseVertexBuffer = true; }, false},
        Refusal{"IndexBuffer", [](seam::Faults& f) { f.refuseIndexBuffer = true; }, false},
        Refusal{"Lock", [](seam::Faults& f) { f.refuseLock = true; }, true},
        Refusal{"Device", [](seam::Faults& f) { f.refuseDevice = true; }, false}),
    [](const ::testing::TestParamInfo<Refusal>& r) { return r.param.name; });

}  // namespace
