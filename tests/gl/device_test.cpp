// Both devices without a display, OpenGL on Mesa and the software one: frames are drawn,
// presented and read back, and every case holds on each.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "d3d8/backend.h"
#include "d3d8/d3d8.h"
#include "d3d8/device.h"
#include "d3dx8/d3dx8math.h"
#include "seam.h"
#include "testing.h"
#include "tests/support/allocations.h"
#include "tests/support/devices.h"
#include "tests/support/pixels.h"

namespace {

using d3d8::TextDraw;

// Its red and blue bytes differ (0x33 and 0x21), so a frame with those two swapped cannot pass for
// a cleared one. None of the three drawing colours below equals it, so a pixel read back is either
// cleared or drawn, never in doubt.
const D3DCOLOR kClear = 0xFF333321;
const D3DCOLOR kRed = 0xFFFF0000;
const D3DCOLOR kGreen = 0xFF00FF00;
const D3DCOLOR kBlue = 0xFF0000FF;
// The window's client area and so the back buffer are 64 pixels each way. With no transform set, x
// lands at (x + 1) * 32 and y at (1 - y) * 32: -0.5 to 0.5 becomes 16 to 48. The pixel numbers in
// the cases below are worked out from this size and must change with it.
const int kSize = 64;

// The bytes are copied into vertex buffers as they stand, so the order and the types must agree
// with kFvf: position, normal, colour. That makes 12 + 12 + 4 = 28 bytes without padding, and
// sizeof(Vertex) is the stride given to the device.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR diffuse;
};
// Direct3D fixes the order of the parts a vertex format names, whatever the order of the flags
// here. A part added to this mask needs its field in the matching place in Vertex.
const DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;

using pixels::Rgb;

// Brings up one device, named by the test's parameter, with its own window, and takes it all down
// again with a check that nothing is left alive. The BindX helpers make buffers and leave them
// bound, the DrawX helpers draw what is bound last, and Present reads the shown frame back. The
// software and OpenGL suites further down are aliases of this class, so a change here reaches them
// too.
class DeviceTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // The device is chosen inside CreateDevice, so the setting must be in force before that
        // call. TearDown drops it only after the process has ended.
        forced_ = std::make_unique<devices::Forced>(GetParam());
        headless::Install();
        window_ = headless::CreatePlainWindow("Device Test", 0, 0, kSize, kSize);
        d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        // Kept in a named variable because CreateDevice writes the back buffer's size into it,
        // which is checked below.
        D3DPRESENT_PARAMETERS pp = Params();
        // The trace spans CreateDevice alone, so a backend found in it is the one made by this
        // call.
        headless::StartTrace();
        ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_),
                  D3D_OK);
        seam::Trace trace = headless::StopTrace();
        // Without this check a choice that fell back to another device would run every case on the
        // wrong one and still pass. googletest calls TearDown after a failed SetUp as well, which
        // is why TearDown tests its pointers for null.
        ASSERT_NE(std::find(trace.begin(), trace.end(), seam::Call("Backend", {}, GetParam())),
                  trace.end())
            << "the device asked for";
        EXPECT_EQ(pp.BackBufferWidth, static_cast<UINT>(kSize)) << "taken from the client area";
        EXPECT_EQ(pp.BackBufferHeight, static_cast<UINT>(kSize));
        // With lighting off and stage 0 selecting the diffuse colour, a pixel gets its vertex
        // colour unchanged, so the cases can compare colours exactly. Direct3D starts with
        // lighting on and with culling on; cases that need either switch it on themselves.
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    }

    // The order matters. Each buffer holds a reference to the device, so the buffers go first;
    // otherwise the device's Release would return more than 0 here. The Direct3D object goes after
    // the device made from it.
    void TearDown() override {
        for (IUnknown* buffer : buffers_) buffer->Release();
        if (device_) {
            EXPECT_EQ(device_->Release(), 0u);
        }
        if (d3d_) {
            EXPECT_EQ(d3d_->Release(), 0u);
        }
        // The returned counts above cover the objects the fixture knows. This covers the ones a
        // case made and forgot, since a single leaked object of the four kinds makes the sum
        // differ from 0.
        seam::LiveObjects live = headless::Live();
        EXPECT_EQ(live.devices + live.direct3d + live.vertexBuffers + live.indexBuffers, 0);
        headless::EndProcess();
        forced_.reset();
    }

    D3DPRESENT_PARAMETERS Params() const { return headless::WindowedParameters(window_); }

    // A quad from (x0, y0) to (x1, y1) at depth z, as a four-vertex strip: top left, top
    // right, bottom left, bottom right.
    static std::vector<Vertex> QuadVertices(float x0, float y0, float x1, float y1, float z,
                                            D3DCOLOR colour) {
        // In clip space y grows upwards, so y1 is the top edge and must be the larger of the two.
        // The normals point at the viewer, towards smaller z. Top left, top right, bottom left
        // runs clockwise on the screen, which is the front side.
        return {{x0, y1, z, 0, 0, -1, colour},
                {x1, y1, z, 0, 0, -1, colour},
                {x0, y0, z, 0, 0, -1, colour},
                {x1, y0, z, 0, 0, -1, colour}};
    }

    void BindQuad(float x0, float y0, float x1, float y1, float z, D3DCOLOR colour) {
        BindStrip(QuadVertices(x0, y0, x1, y1, z, colour));
    }

    // A line from a to b as a sliver of a triangle; in wireframe it shows as that one line.
    void BindLine(D3DXVECTOR3 a, D3DXVECTOR3 b, D3DCOLOR colour) {
        // The third vertex is 1e-4 above b, which is 0.0032 of a pixel at 32 pixels per unit. The
        // triangle's three edges therefore fall on the same pixels, while its corners still
        // differ.
        BindStrip({{a.x, a.y, a.z, 0, 0, -1, colour},
                   {b.x, b.y, b.z, 0, 0, -1, colour},
                   {b.x, b.y + 1e-4f, b.z, 0, 0, -1, colour}});
    }

    // The vertices as one strip, indexed in order.
    void BindStrip(const std::vector<Vertex>& vertices) {
        // Each call makes a new pair of buffers and leaves it bound. The earlier pairs live until
        // TearDown, so a case can bind and draw several strips within one scene. An ASSERT that
        // fails in here ends only this helper, not the case that called it.
        std::vector<uint16_t> indices(vertices.size());
        // The indices have 16 bits and two bytes each, to match D3DFMT_INDEX16, so a strip may
        // have at most 65536 vertices.
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint16_t>(i);
        IDirect3DVertexBuffer8* vb = nullptr;
        IDirect3DIndexBuffer8* ib = nullptr;
        UINT vertexBytes = static_cast<UINT>(vertices.size() * sizeof(Vertex));
        UINT indexBytes = static_cast<UINT>(indices.size() * 2);
        ASSERT_EQ(device_->CreateVertexBuffer(vertexBytes, 0, kFvf, D3DPOOL_DEFAULT, &vb), D3D_OK);
        ASSERT_EQ(device_->CreateIndexBuffer(indexBytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib),
                  D3D_OK);
        // Kept before they are filled, so that TearDown releases them even if a lock fails. The
        // vertex buffer goes in first and the index buffer second: cases rely on buffers_[1] and
        // buffers_.back() being index buffers.
        buffers_.push_back(vb);
        buffers_.push_back(ib);
        Fill(vb, vertices.data(), vertexBytes);
        Fill(ib, indices.data(), indexBytes);
        device_->SetStreamSource(0, vb, sizeof(Vertex));
        // In Direct3D 8 a vertex format code given in place of a shader handle selects the
        // fixed-function pipeline, which is why no shader is made.
        device_->SetVertexShader(kFvf);
        device_->SetIndices(ib, 0);
        // Remembered so that a case can lock the contents again, and so that DrawStrip knows how
        // many vertices to draw.
        vertexBuffer_ = vb;
        stripLength_ = static_cast<UINT>(vertices.size());
    }

    HRESULT DrawStrip() {
        // A strip of n indices makes n - 2 triangles: the sliver of BindLine has three vertices
        // and gives one, a quad has four and gives two.
        return device_->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, stripLength_, 0,
                                             stripLength_ - 2);
    }

    // The strip in the fill mode on a cleared frame, presented and read back.
    headless::Image DrawFrameFilled(D3DFILLMODE fill) {
        // The fill mode stays set after the call, and so does whatever cull mode or transform the
        // case chose before it. Only the frame's contents start afresh, with the depth buffer at
        // 1, the farthest.
        device_->SetRenderState(D3DRS_FILLMODE, fill);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        device_->BeginScene();
        EXPECT_EQ(DrawStrip(), D3D_OK);
        device_->EndScene();
        return Present();
    }

    template <class Buffer>
    static void Fill(Buffer* buffer, const void* data, size_t size) {
        // Offset 0 and size 0 lock the whole buffer. The size passed in must not be larger than
        // the buffer was made with. If the lock is refused the ASSERT leaves before the copy, so a
        // null pointer is not written through.
        BYTE* p = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &p, 0), D3D_OK);
        std::memcpy(p, data, size);
        buffer->Unlock();
    }

    // Always asks for four vertices and two triangles, whatever BindStrip was last given. Use
    // DrawStrip for a strip of any other length. Cases that expect a refusal look at the result.
    HRESULT DrawQuad() { return device_->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 4, 0, 2); }

    headless::Image Present() {
        // Four nulls show the whole back buffer in the whole client area of the device's own
        // window. Cases in which no frame may appear, as while the GL context is lost, must call
        // the device's Present and ReadFrame themselves, because this helper fails when there is
        // no frame to read.
        device_->Present(nullptr, nullptr, nullptr, nullptr);
        headless::Image image;
        EXPECT_TRUE(headless::ReadFrame(&image));
        return image;
    }

    static int CountColour(const headless::Image& image, D3DCOLOR colour) {
        int count = 0;
        for (uint32_t p : image.pixels) count += Rgb(p) == Rgb(colour);
        return count;
    }

    // Held by pointer so that it can begin in SetUp and end after EndProcess, rather than live as
    // long as the fixture object.
    std::unique_ptr<devices::Forced> forced_;
    HWND window_ = nullptr;
    IDirect3D8* d3d_ = nullptr;
    // A case that gives up the last reference itself must set this to null, or TearDown would
    // release it a second time.
    IDirect3DDevice8* device_ = nullptr;
    // The vertex buffer bound last. It holds no reference of its own: the one in buffers_ keeps it
    // alive.
    IDirect3DVertexBuffer8* vertexBuffer_ = nullptr;
    UINT stripLength_ = 0;
    // Owns one reference to each buffer, in pairs of vertex buffer and index buffer. A case that
    // releases a buffer early must take it out of here too.
    std::vector<IUnknown*> buffers_;
};

TEST_P(DeviceTest, ClearedFrameIsExactlyTheClearColour) {
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0),
              D3D_OK);
    headless::Image image = Present();
    ASSERT_EQ(image.width, kSize);
    ASSERT_EQ(image.height, kSize);
    // Compares the whole image, so one stray pixel in a corner fails it.
    EXPECT_TRUE(pixels::SameImage(image, pixels::Filled(kSize, kSize, kClear), pixels::kExactRgb));
}

TEST_P(DeviceTest, WireframeStripLandsWhereTheTransformsPutIt) {
    BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kGreen);
    D3DXMATRIX shift;
    D3DXMatrixTranslation(&shift, 0.25f, 0.0f, 0.0f);  // an eighth of the width to the right
    device_->SetTransform(D3DTS_WORLD, &shift);
    device_->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    device_->BeginScene();
    ASSERT_EQ(DrawQuad(), D3D_OK);
    device_->EndScene();
    headless::Image image = Present();

    // x from -0.25 to 0.75 and y from -0.5 to 0.5: pixel centres 24..56 and 16..48, top down.
    EXPECT_EQ(Rgb(image.At(24, 32)), Rgb(kGreen)) << "left edge";
    EXPECT_EQ(Rgb(image.At(56, 32)), Rgb(kGreen)) << "right edge";
    // The quad's outline after the shift runs from 24 to 56 across and from 16 to 48 down. An
    // image upside down would still pass the top and bottom checks, as the quad is centred
    // vertically; the shift makes left and right tell apart.
    EXPECT_EQ(Rgb(image.At(40, 16)), Rgb(kGreen)) << "top edge";
    EXPECT_EQ(Rgb(image.At(40, 48)), Rgb(kGreen)) << "bottom edge";
    // Chosen off the diagonal as well. The diagonal joins (56, 16) and (24, 48), so at x = 30 it
    // passes y = 42, well away from y = 22.
    EXPECT_EQ(Rgb(image.At(30, 22)), Rgb(kClear)) << "inside a wireframe";
    EXPECT_EQ(Rgb(image.At(16, 32)), Rgb(kClear)) << "where the quad was before the shift";
    // Whole columns on either side of the shifted quad, to catch a line that runs on past its end.
    for (int y = 0; y < kSize; ++y) {
        EXPECT_EQ(Rgb(image.At(10, y)), Rgb(kClear));
        EXPECT_EQ(Rgb(image.At(60, y)), Rgb(kClear));
    }
}

// Whether the colour lies on a pixel within one pixel of (x, y).
bool LitNear(const headless::Image& image, int x, int y, D3DCOLOR colour) {
    // Looks at the 3 x 3 block around the point, since devices may place a line or a point one
    // pixel apart.
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            int px = x + dx, py = y + dy;
            // Pixels outside the image are skipped, so a point on the frame's border may be asked
            // for, such as (63, 29) in a frame 64 wide.
            if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
            if (Rgb(image.At(px, py)) == Rgb(colour)) return true;
        }
    }
    return false;
}

// A strip folded over its middle edge BC. Triangle ABC is clockwise on the screen and BCD
// counter-clockwise (a strip's odd triangles count their winding backwards), so each cull mode
// leaves one of them. Clockwise faces the viewer, as in the classic quad strip of top left,
// top right, bottom left, bottom right. A wireframe shows the edges of the triangles left,
// the shared edge too. Points show every vertex whatever the cull mode.
TEST_P(DeviceTest, CullingLeavesTheEdgesOfTheTrianglesFacingTheOtherWay) {
    BindStrip({{-0.5f, 0.5f, 0.5f, 0, 0, -1, kGreen},     // A, pixel (16, 16)
               {0.5f, 0.5f, 0.5f, 0, 0, -1, kGreen},      // B, (48, 16)
               {-0.5f, -0.5f, 0.5f, 0, 0, -1, kGreen},    // C, (16, 48)
               {-0.25f, 0.25f, 0.5f, 0, 0, -1, kGreen}});  // D, (24, 24)
    struct Edge {
        const char* name;
        int x, y;  // the pixel at its middle
    };
    // Each middle is half-way between two vertices: B (48, 16) and D (24, 24) give (36, 20). No
    // other edge comes within LitNear's reach of it; above (36, 20), for instance, AB runs along
    // row 16, and below it BC passes at row 28. So a hit there means that very edge.
    const Edge edges[] = {{"AB", 32, 16}, {"AC", 16, 32}, {"BC", 32, 32},
                          {"BD", 36, 20}, {"CD", 20, 36}};
    const int vertices[][2] = {{16, 16}, {48, 16}, {16, 48}, {24, 24}};
    struct Case {
        D3DCULL cull;
        const char* shown;  // the edges shown, by name
    };
    // Culling clockwise triangles removes ABC and leaves the three edges of BCD; culling the
    // others removes BCD and leaves those of ABC. BC belongs to both, so it must show in each
    // case.
    const Case cases[] = {
        {D3DCULL_NONE, "AB AC BC BD CD"},
        {D3DCULL_CW, "BC BD CD"},
        {D3DCULL_CCW, "AB AC BC"},
    };
    for (const Case& c : cases) {
        device_->SetRenderState(D3DRS_CULLMODE, c.cull);
        const headless::Image wireframe = DrawFrameFilled(D3DFILL_WIREFRAME);
        for (const Edge& edge : edges) {
            // The names are parted by spaces, so a two-letter name cannot match across two
            // neighbours.
            const bool expected = std::string(c.shown).find(edge.name) != std::string::npos;
            EXPECT_EQ(LitNear(wireframe, edge.x, edge.y, kGreen), expected)
                << "edge " << edge.name << ", cull mode " << c.cull << ": "
                << pixels::Save(wireframe, "culled-wireframe");
        }
        // A belongs to triangle ABC alone and D to BCD alone, so a device that culled points along
        // with their triangles would lose one of the two.
        const headless::Image points = DrawFrameFilled(D3DFILL_POINT);
        for (const auto& vertex : vertices) {
            EXPECT_TRUE(LitNear(points, vertex[0], vertex[1], kGreen))
                << "vertex at " << vertex[0] << ", " << vertex[1] << ", cull mode " << c.cull
                << ": " << pixels::Save(points, "culled-points");
        }
    }
}

TEST_P(DeviceTest, SolidFillCoversTheQuadWithPixelCentresOnIntegers) {
    BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kRed);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    device_->BeginScene();
    DrawQuad();
    device_->EndScene();
    headless::Image image = Present();
    // Screen x from 16 to 48: the pixels whose centres lie inside, 16..47, 32 of them each way.
    EXPECT_EQ(CountColour(image, kRed), 32 * 32) << pixels::Save(image, "frame");
    // The left and top edges at 16 count as inside and the right and bottom ones at 48 as outside.
    // Two quads that share an edge thus fill each pixel along it once. The three probes name the
    // corner that is wrong when the count is off.
    EXPECT_EQ(Rgb(image.At(16, 16)), Rgb(kRed));
    EXPECT_EQ(Rgb(image.At(47, 47)), Rgb(kRed));
    EXPECT_EQ(Rgb(image.At(48, 47)), Rgb(kClear));
}

TEST_P(DeviceTest, DepthTestKeepsTheNearerAndPassesEqualDepth) {
    struct Layer {
        float z;
        D3DCOLOR colour;
        D3DCOLOR expected;
    };
    // The expected colour is what the middle shows once that layer and those before it are drawn.
    // Green at 0.7 fails against the 0.5 already stored and leaves red; blue at 0.5 passes because
    // the test is less-or-equal.
    const Layer layers[] = {
        {0.5f, kRed, kRed},      // first
        {0.7f, kGreen, kRed},    // behind: hidden
        {0.5f, kBlue, kBlue},    // equal depth: drawn
        {0.3f, kGreen, kGreen},  // in front
    };
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    device_->BeginScene();
    std::vector<D3DCOLOR> seen;
    for (const Layer& layer : layers) {
        BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, layer.z, layer.colour);
        DrawQuad();
    }
    device_->EndScene();
    headless::Image image = Present();
    // This frame shows only the last layer, which is in front of everything, and would come out
    // the same if depth were ignored.
    EXPECT_EQ(Rgb(image.At(32, 32)), Rgb(layers[3].expected));

    // Each step on its own, to see every rule.
    for (size_t upto = 1; upto <= 3; ++upto) {
        // Depth must be cleared along with the colour. Otherwise the 0.3 stored by the frame above
        // would hide every layer drawn in these.
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        device_->BeginScene();
        for (size_t i = 0; i < upto; ++i) {
            BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, layers[i].z, layers[i].colour);
            DrawQuad();
        }
        device_->EndScene();
        // One layer shows red, two still show red and three show blue, so the second catches a
        // device that ignores depth and the third one that refuses equal depth.
        EXPECT_EQ(Rgb(Present().At(32, 32)), Rgb(layers[upto - 1].expected)) << "layer " << upto;
    }
}

TEST_P(DeviceTest, DepthTestOffDrawsInOrder) {
    // The second quad at 0.8 is behind the first at 0.2, so with the test on the frame would stay
    // red.
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    device_->BeginScene();
    BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.2f, kRed);
    DrawQuad();
    BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.8f, kGreen);
    DrawQuad();
    device_->EndScene();
    EXPECT_EQ(Rgb(Present().At(32, 32)), Rgb(kGreen));
}

TEST_P(DeviceTest, ADrawKeepsTheContentsItWasIssuedWith) {
    BindQuad(-1.0f, -0.5f, 0.0f, 0.5f, 0.5f, kRed);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    device_->BeginScene();
    DrawQuad();
    BYTE* p = nullptr;
    // The same buffer is written again between two draws of one scene. A device that only noted
    // the buffer at the first draw, and read it at EndScene or Present, would draw both quads in
    // their new place.
    ASSERT_EQ(vertexBuffer_->Lock(0, 0, &p, 0), D3D_OK);
    Vertex* vertices = reinterpret_cast<Vertex*>(p);
    for (int i = 0; i < 4; ++i) {
        // One unit is half the width, so the quad moves from the left half to the right, with 16
        // and 48 as the middle columns of the two.
        vertices[i].x += 1.0f;
        vertices[i].diffuse = kBlue;
    }
    vertexBuffer_->Unlock();
    DrawQuad();
    device_->EndScene();
    headless::Image image = Present();
    EXPECT_EQ(Rgb(image.At(16, 32)), Rgb(kRed)) << "the first draw, issued before the lock";
    EXPECT_EQ(Rgb(image.At(48, 32)), Rgb(kBlue));
}

TEST_P(DeviceTest, PresentStretchesTheBackBufferOntoAResizedClientArea) {
    BindQuad(-1.0f, -1.0f, 0.0f, 1.0f, 0.5f, kRed);  // the left half
    // The device is not told of the new size, and its back buffer stays 64 x 64 while the client
    // area becomes 128 x 32.
    headless::ResizeClient(2 * kSize, kSize / 2);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    device_->BeginScene();
    DrawQuad();
    device_->EndScene();
    headless::Image image = Present();
    ASSERT_EQ(image.width, 2 * kSize);
    ASSERT_EQ(image.height, kSize / 2);
    // The left half of 128 x 32 is 64 x 32 = 2048 pixels, which is also half of the back buffer's
    // 4096.
    EXPECT_EQ(CountColour(image, kRed), kSize * kSize / 2) << pixels::Save(image, "frame");
    // Columns 63 and 64 are the two sides of the colour's edge. An exact match there means the
    // stretch blends nothing across it.
    EXPECT_EQ(Rgb(image.At(kSize - 1, 0)), Rgb(kRed));
    EXPECT_EQ(Rgb(image.At(kSize, kSize / 2 - 1)), Rgb(kClear));
}

TEST_P(DeviceTest, LightingWithoutLightsDrawsBlack) {
    // No light is enabled and no ambient light is set, so nothing reaches the surface, and the red
    // in the vertices must not show.
    device_->SetRenderState(D3DRS_LIGHTING, TRUE);
    BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kRed);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    device_->BeginScene();
    DrawQuad();
    device_->EndScene();
    EXPECT_EQ(Rgb(Present().At(32, 32)), Rgb(0));
}

// One vertex of another colour, whether the strip's first or its last, is shaded into the
// triangle it belongs to. The triangle without it keeps the others' colour.
TEST_P(DeviceTest, AVertexOfAnotherColourIsShadedIntoItsTriangle) {
    struct Case {
        const char* what;
        size_t odd;      // of the quad's four vertices: top left, top right, bottom left and right
        int nearX, nearY;  // a quarter of the way from it to its triangle's other two
        int awayX, awayY;  // in the other triangle, as near its own corner
    };
    // Vertex 3 is at (48, 48), and the middle of the other two corners of its triangle is (32,
    // 32). A quarter of the way there is (44, 44), where vertex 3 weighs 3/4 and the other two 1/8
    // each. Vertex 0 mirrors this from (16, 16) to (20, 20).
    const Case cases[] = {
        {"the last vertex", 3, 44, 44, 20, 20},
        {"the first vertex", 0, 20, 20, 44, 44},
    };
    for (const Case& c : cases) {
        std::vector<Vertex> quad = QuadVertices(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kRed);
        quad[c.odd].diffuse = kBlue;
        BindStrip(quad);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        device_->BeginScene();
        DrawQuad();
        device_->EndScene();
        headless::Image image = Present();
        // Three quarters of the odd vertex's blue, a quarter of the others' red.
        const uint32_t near = image.At(c.nearX, c.nearY);
        // A quarter of 255 is 63.75 and three quarters 191.25. The tolerance of 4 leaves room for
        // the devices to interpolate and round in their own ways.
        EXPECT_NEAR(int(near >> 16 & 0xFF), 64, 4)
            << c.what << ": red of " << Rgb(near) << "; " << pixels::Save(image, c.what);
        EXPECT_NEAR(int(near & 0xFF), 191, 4)
            << c.what << ": blue of " << Rgb(near) << "; " << pixels::Save(image, c.what);
        // The other triangle has three red corners, so it must be exactly red: interpolation
        // between equal colours may not drift.
        EXPECT_EQ(Rgb(image.At(c.awayX, c.awayY)), Rgb(kRed)) << c.what;
    }
}

TEST_P(DeviceTest, DrawsOutsideTheBuffersAreRefused) {
    BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kRed);
    device_->BeginScene();
    struct Case {
        const char* what;
        UINT minIndex, numVertices, startIndex, primitives;
    };
    // The buffers hold four vertices and four indices. Three primitives need five indices. A start
    // of 0xFFFFFFFF plus the four indices needed wraps in 32 bits to 3, and 0xFFFFFFFF primitives
    // plus two wraps to 1; both would seem to fit if the sums were made in 32 bits. The strip uses
    // vertices 0 to 3, so a range of two leaves some of them out.
    const Case cases[] = {
        {"more indices than the buffer holds", 0, 4, 0, 3},
        {"start index past the end", 0, 4, 3, 2},
        {"start index near the top of the range", 0, 4, 0xFFFFFFFF, 2},
        {"primitive count that wraps", 0, 4, 0, 0xFFFFFFFF},
        {"indices outside the vertex range", 0, 2, 0, 2},
        {"vertex range past the buffer", 0, 5, 0, 2},
        {"no primitives", 0, 4, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, c.minIndex, c.numVertices,
                                                c.startIndex, c.primitives),
                  D3DERR_INVALIDCALL)
            << c.what;
    }
    // buffers_[1] is the index buffer BindQuad just made, which is what makes the cast from
    // IUnknown valid. With a base of 2, index 3 means vertex 5 of a buffer that ends at vertex 3.
    device_->SetIndices(buffers_[1] == nullptr ? nullptr : static_cast<IDirect3DIndexBuffer8*>(
                                                               buffers_[1]),
                        2);
    EXPECT_EQ(DrawQuad(), D3DERR_INVALIDCALL) << "base vertex moves the indices past the end";
    // The stride becomes 28 + 100 = 128 bytes, more than the 4 * 28 = 112 bytes of the whole
    // buffer.
    device_->SetStreamSource(0, vertexBuffer_, sizeof(Vertex) + 100);
    // Puts the base vertex back to 0, so that the stride is the one thing wrong with the next
    // draw.
    device_->SetIndices(static_cast<IDirect3DIndexBuffer8*>(buffers_[1]), 0);
    EXPECT_EQ(DrawQuad(), D3DERR_INVALIDCALL) << "a stride that leaves too few vertices";
    device_->EndScene();
}

TEST_P(DeviceTest, SceneMisuseAndBadArgumentsReturnErrors) {
    // A complete quad is bound first, so the draw below can be refused for nothing but the lack of
    // a scene.
    BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kRed);
    EXPECT_EQ(DrawQuad(), D3DERR_INVALIDCALL) << "outside a scene";
    EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->EndScene(), D3D_OK);

    RECT rect{0, 0, 1, 1};
    // Clearing by rectangles is refused, even with one that lies inside the frame.
    EXPECT_EQ(device_->Clear(1, &rect, D3DCLEAR_TARGET, kClear, 1.0f, 0), D3DERR_INVALIDCALL);
    // Depth runs from 0 to 1, so 2 is out of range.
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, kClear, 2.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->SetRenderState(D3DRS_FILLMODE, 9), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->SetVertexShader(D3DFVF_DIFFUSE), D3DERR_INVALIDCALL) << "no position";
    EXPECT_EQ(device_->SetTransform(D3DTS_VIEW, nullptr), D3DERR_INVALIDCALL);
    // Starts as something other than null, so that finding null afterwards proves that Lock wrote
    // it.
    BYTE* p = reinterpret_cast<BYTE*>(1);
    // 100 + 200 = 300 bytes reach past the end of the 112-byte buffer.
    EXPECT_EQ(vertexBuffer_->Lock(100, 200, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(p, nullptr) << "a refused lock gives no pointer";
    // A refused lock must not count as a lock, or this Unlock would succeed.
    EXPECT_EQ(vertexBuffer_->Unlock(), D3DERR_INVALIDCALL) << "not locked";
}

TEST_P(DeviceTest, TransformsReadBackAsSet) {
    // Sixteen different numbers, so a matrix stored with rows and columns swapped does not match.
    D3DXMATRIX set(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    for (D3DTRANSFORMSTATETYPE state : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) {
        // Makes the matrix differ from state to state, so that reading back the one set for an
        // earlier state fails.
        set._44 = static_cast<float>(state);
        ASSERT_EQ(device_->SetTransform(state, &set), D3D_OK);
        D3DMATRIX got;
        ASSERT_EQ(device_->GetTransform(state, &got), D3D_OK);
        EXPECT_EQ(std::memcmp(&got, &set, sizeof got), 0) << "state " << state;
    }
}

TEST_P(DeviceTest, ReferenceCountsKeepTheDeviceUntilItsBuffersAreGone) {
    // The device starts with the single reference CreateDevice gave.
    EXPECT_EQ(device_->AddRef(), 2u);
    EXPECT_EQ(device_->Release(), 1u);
    IDirect3DVertexBuffer8* vb = nullptr;
    // 28 bytes is room for one vertex. This buffer is not put in buffers_, as the case releases it
    // itself.
    ASSERT_EQ(device_->CreateVertexBuffer(28, 0, kFvf, D3DPOOL_DEFAULT, &vb), D3D_OK);
    EXPECT_EQ(device_->Release(), 1u) << "the buffer holds the device";
    EXPECT_EQ(headless::Live().devices, 1);
    // The buffer's end gives up the last reference to the device, so both go here, as the live
    // count shows.
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(headless::Live().devices, 0);
    // The device is gone, and TearDown must not release it again.
    device_ = nullptr;
}

TEST_P(DeviceTest, FramesThatRepeatTheLastOneInPartShowOnlyWhatTheyDraw) {
    struct Frame {
        const char* what;
        bool clear;
        std::vector<D3DCOLOR> quads;  // left half, right half, then a square in the middle
        D3DCOLOR left, right, middle;  // what each place shows afterwards
    };
    // Each row depends on the frame the rows before it left, so their order matters. The square at
    // depth 0.25 lies in front of the halves at 0.5. Column 36 is right of the centre, so where no
    // square is drawn the middle shows the right half's colour. In the rows without a clear the
    // left half is redrawn at equal depth and passes, while the blue half and the green square
    // stay from the frame before.
    const Frame frames[] = {
        {"first", true, {kRed, kGreen}, kRed, kGreen, kGreen},
        {"the same again", true, {kRed, kGreen}, kRed, kGreen, kGreen},
        {"differs in its last draw", true, {kRed, kBlue}, kRed, kBlue, kBlue},
        {"ends sooner", true, {kRed}, kRed, kClear, kClear},
        {"draws more", true, {kRed, kBlue, kGreen}, kRed, kBlue, kGreen},
        {"the same again", true, {kRed, kBlue, kGreen}, kRed, kBlue, kGreen},
        {"no clear: over the last frame", false, {kGreen}, kGreen, kBlue, kGreen},
        {"the same again, over that", false, {kGreen}, kGreen, kBlue, kGreen},
    };
    for (const Frame& frame : frames) {
        if (frame.clear)
            device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        device_->BeginScene();
        for (size_t i = 0; i < frame.quads.size(); ++i) {
            // The halves meet at column 32 and reach from row 16 to row 48. The third quad covers
            // 24 to 40 each way.
            if (i == 0) BindQuad(-1.0f, -0.5f, 0.0f, 0.5f, 0.5f, frame.quads[i]);
            if (i == 1) BindQuad(0.0f, -0.5f, 1.0f, 0.5f, 0.5f, frame.quads[i]);
            if (i == 2) BindQuad(-0.25f, -0.25f, 0.25f, 0.25f, 0.25f, frame.quads[i]);
            DrawQuad();
        }
        device_->EndScene();
        headless::Image image = Present();
        EXPECT_EQ(Rgb(image.At(8, 32)), Rgb(frame.left)) << frame.what;
        EXPECT_EQ(Rgb(image.At(56, 32)), Rgb(frame.right)) << frame.what;
        EXPECT_EQ(Rgb(image.At(36, 32)), Rgb(frame.middle)) << frame.what;
        // Row 4 lies above all the quads, so it must stay clear in each frame, the uncleared ones
        // too.
        EXPECT_EQ(Rgb(image.At(32, 4)), Rgb(kClear)) << frame.what;
    }
}

int CountInRect(const headless::Image& image, RECT rect, D3DCOLOR colour) {
    // Right and bottom are left out, as is usual for a RECT, so {0, 0, 64, 64} is the whole frame.
    // An empty rectangle counts 0.
    int count = 0;
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) count += Rgb(image.At(x, y)) == Rgb(colour);
    }
    return count;
}

// The camera of the program's frame: the eye 10 in front of the origin, a quarter turn of
// view, near plane 1 and far plane 1000.
void SetProgramCamera(IDirect3DDevice8* device) {
    // The world transform is left as it is. A quarter turn of view at aspect 1 divides x and y by
    // the distance from the eye: the point (2, 0.5, 0) is 10 away, giving 0.2 and 0.05, so it
    // lands near pixel (38, 30).
    D3DXMATRIX view, projection;
    D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 1000.0f);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
}

TEST_P(DeviceTest, LinesCrossingTheClipPlanesAreCutWhereTheyLeave) {
    struct Probe {
        int x, y;
    };
    struct Case {
        const char* what;
        D3DXVECTOR3 a, b;
        bool programCamera;          // false: a and b are already clip coordinates
        std::vector<Probe> lit;      // within one pixel
        RECT empty;                  // where a wrapped or misplaced line would show
    };
    // Without the camera, x and y from -1 to 1 cover pixel centres 0 to 64: 0.1 is at 35.2
    // across and 28.8 down.
    const float kInf = std::numeric_limits<float>::infinity();
    // The probes follow from where each line leaves the view. Beyond the far plane: z reaches 1 a
    // fifth of the way along, at x = 0.44, pixel 46, so nothing may show from column 48 on. In
    // front of the eye to behind it: the line leaves at the right edge at distance 2, where y is
    // 0.5 / 2 = 0.25, row 24. Through the near plane: at distance 1 the line is at (0.41, 0.21),
    // about pixel (45, 25).
    const Case cases[] = {
        {"right edge", {-0.2f, 0.1f, 0.5f}, {3, 0.1f, 0.5f}, false, {{30, 29}, {63, 29}},
         {0, 0, 24, 64}},
        {"left edge", {0.2f, 0.1f, 0.5f}, {-3, 0.1f, 0.5f}, false, {{0, 29}, {35, 29}},
         {40, 0, 64, 64}},
        {"top edge", {0.1f, -0.2f, 0.5f}, {0.1f, 3, 0.5f}, false, {{35, 0}, {35, 35}},
         {0, 40, 64, 64}},
        {"bottom edge", {0.1f, 0.2f, 0.5f}, {0.1f, -3, 0.5f}, false, {{35, 63}, {35, 28}},
         {0, 0, 64, 24}},
        {"far past the right edge", {-0.2f, 0.1f, 0.5f}, {1e30f, 0.1f, 0.5f}, false,
         {{30, 29}, {63, 29}}, {0, 0, 24, 64}},
        {"past two edges at once", {-3, -3, 0.5f}, {3, 3.1f, 0.5f}, false,
         {{1, 63}, {32, 32}, {62, 1}}, {0, 0, 20, 20}},
        {"beyond the far plane", {-0.2f, 0.1f, 0.5f}, {3, 0.1f, 3}, false, {{30, 29}},
         {48, 0, 64, 64}},
        {"in front of the eye to behind it", {2, 0.5f, 0}, {2, 0.5f, -20}, true,
         {{40, 30}, {63, 24}}, {0, 0, 36, 64}},
        {"through the near plane inside the view", {0.5f, 0.3f, 0}, {0.3f, 0.1f, -20}, true,
         {{34, 31}, {44, 26}}, {48, 0, 64, 64}},
        {"behind the eye", {2, 0.5f, -15}, {-2, 0.5f, -12}, true, {}, {0, 0, 64, 64}},
        {"one end not finite", {-0.2f, 0.1f, 0.5f}, {kInf, 0.1f, 0.5f}, false, {},
         {0, 0, 24, 64}},
    };
    for (const Case& c : cases) {
        // The transforms outlive a case, so the program's camera from one must be undone before
        // the next gives clip coordinates.
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        device_->SetTransform(D3DTS_VIEW, &identity);
        device_->SetTransform(D3DTS_PROJECTION, &identity);
        if (c.programCamera) SetProgramCamera(device_);
        BindLine(c.a, c.b, kGreen);
        headless::Image image = DrawFrameFilled(D3DFILL_WIREFRAME);
        for (const Probe& probe : c.lit) {
            EXPECT_TRUE(LitNear(image, probe.x, probe.y, kGreen))
                << c.what << ": nothing at " << probe.x << "," << probe.y;
        }
        // Dividing by a negative distance would throw the part of a line behind the eye over to
        // the opposite side; this area is where it would land.
        EXPECT_EQ(CountInRect(image, c.empty, kGreen), 0)
            << c.what << ": " << pixels::Save(image, c.what);
        // Each pixel is either the line's colour or the clear colour. This catches a line drawn
        // with a colour that went wrong, which counting green alone would miss.
        EXPECT_EQ(CountColour(image, kGreen) + CountColour(image, kClear), kSize * kSize)
            << c.what << ": only the line's colour over the clear colour; "
            << pixels::Save(image, c.what);
    }
}

TEST_P(DeviceTest, ClippedLinesKeepTheirColoursBetweenTheirEnds) {
    // Green falls to 0 and blue rises from 0 while red stays 0: a value carried past 255 or
    // wrapped below 0 reaches red. The visible end of each line lies off a pixel centre, so
    // its first pixel lies before the line starts.
    const D3DCOLOR kFrom = kGreen, kTo = kBlue;
    struct Case {
        const char* what;
        D3DXVECTOR3 a, b;  // clip coordinates, w = 1: x = -0.6796875 is screen x 10.25
    };
    // Each line starts inside the frame and ends well outside it, so the colour at the cut has to
    // be worked out part of the way along. The ends off the screen are cut by the side, by depth
    // and by the bottom.
    const Case cases[] = {
        {"cut by the right edge", {-0.6796875f, 0.1f, 0.5f}, {3, 0.1f, 0.5f}},
        {"cut by the far plane", {-0.6796875f, 0.1f, 0.5f}, {0.5f, 0.1f, 3}},
        {"cut by the bottom edge, steep", {0.1f, 0.6796875f, 0.5f}, {0.3f, -3, 0.5f}},
    };
    for (const Case& c : cases) {
        // The sliver of BindLine made by hand, since here its two ends differ in colour. Both
        // vertices at the far end have the same one.
        BindStrip({{c.a.x, c.a.y, c.a.z, 0, 0, -1, kFrom},
                   {c.b.x, c.b.y, c.b.z, 0, 0, -1, kTo},
                   {c.b.x, c.b.y + 1e-4f, c.b.z, 0, 0, -1, kTo}});
        headless::Image image = DrawFrameFilled(D3DFILL_WIREFRAME);
        int drawn = 0;
        for (uint32_t pixel : image.pixels) {
            if (Rgb(pixel) == Rgb(kClear)) continue;
            ++drawn;
            // Goes through blue, green and red at shifts 0, 8 and 16 and leaves out alpha.
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t from = kFrom >> shift & 0xFF, to = kTo >> shift & 0xFF;
                uint32_t value = pixel >> shift & 0xFF;
                // Red is 0 at both ends, so it must be exactly 0 along the whole line. Green and
                // blue may take any value between their ends, which leaves the rounding to the
                // device.
                EXPECT_TRUE(value >= std::min(from, to) && value <= std::max(from, to))
                    << c.what << ": channel " << shift / 8 << " of " << pixels::Argb(pixel);
            }
        }
        // With no pixel drawn the loop above would have checked nothing and passed.
        EXPECT_GT(drawn, 5) << c.what;
    }
}

TEST_P(DeviceTest, NonFiniteVerticesLoseTheirEdgesAndNothingElse) {
    // A strip A B C D draws the edges AB, BC, CD, AC and BD; with C lost, AB and BD remain.
    const float kInf = std::numeric_limits<float>::infinity();
    const float kNan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        D3DXVECTOR3 c;
        float zToX, zToY;  // the world transform adds z times these to x and to y
    };
    // In the last two rows the vertex itself is finite and the transform makes it infinite: 1e10 *
    // 1e30 = 1e40 is beyond the largest float, about 3.4e38. The other three vertices have z = 0,
    // so the same transform leaves them where they are.
    const Case cases[] = {
        {"infinite x", {kInf, 0, 0}, 0, 0},
        {"minus infinite y", {0, -kInf, 0}, 0, 0},
        {"not a number", {kNan, 0, 0}, 0, 0},
        {"a transform that overflows", {0, 0, 1e10f}, 1e30f, 0},
        {"a transform that overflows x and y", {0, 0, 1e10f}, 1e30f, 1e30f},
    };
    for (const Case& c : cases) {
        D3DXMATRIX world;
        D3DXMatrixIdentity(&world);
        // With row vectors the third row of the matrix is what z contributes: _31 to x and _32 to
        // y.
        world._31 = c.zToX;
        world._32 = c.zToY;
        device_->SetTransform(D3DTS_WORLD, &world);
        BindStrip({{-0.45f, -0.45f, 0, 0, 0, -1, kGreen},
                   {0.45f, -0.45f, 0, 0, 0, -1, kGreen},
                   {c.c.x, c.c.y, c.c.z, 0, 0, -1, kGreen},
                   {0.45f, 0.45f, 0, 0, 0, -1, kGreen}});
        headless::Image image = DrawFrameFilled(D3DFILL_WIREFRAME);
        // AB lies along row 46 and BD along column 46, both outside this square. Anything green in
        // it comes from an edge of the lost vertex.
        EXPECT_EQ(CountInRect(image, {0, 0, 40, 40}, kGreen), 0)
            << c.what << ": " << pixels::Save(image, c.what);
        EXPECT_EQ(CountColour(image, kGreen) + CountColour(image, kClear), kSize * kSize)
            << c.what;
        if (std::string(GetParam()) == "opengl") continue;  // GL drops such triangles whole
        // Probes near both ends of the edge, since an edge cut short would still pass at one of
        // them.
        EXPECT_TRUE(LitNear(image, 20, 46, kGreen) && LitNear(image, 44, 46, kGreen))
            << c.what << ": AB";
        EXPECT_TRUE(LitNear(image, 46, 20, kGreen) && LitNear(image, 46, 44, kGreen))
            << c.what << ": BD";
    }
}

TEST_P(DeviceTest, LineDepthHidesWhatIsBehindAndPassesEqualDepth) {
    // A horizontal line through row 29 crossed at column 35 by vertical lines in turn.
    struct Crossing {
        float z;
        D3DCOLOR colour;
        D3DCOLOR expectedAtCrossing;
    };
    // The horizontal line is at 0.5. The expected colour is that of whichever line wins the pixel
    // where the two cross.
    const Crossing crossings[] = {
        {0.7f, kGreen, kRed},   // behind: hidden there, drawn elsewhere
        {0.5f, kBlue, kBlue},   // equal depth: drawn
        {0.3f, kGreen, kGreen}, // in front
    };
    for (const Crossing& crossing : crossings) {
        device_->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        device_->BeginScene();
        // Bound and drawn before the next BindLine, which binds other buffers over it.
        BindLine({-0.8f, 0.1f, 0.5f}, {0.8f, 0.1f, 0.5f}, kRed);
        DrawStrip();
        BindLine({0.1f, -0.8f, crossing.z}, {0.1f, 0.8f, crossing.z}, crossing.colour);
        DrawStrip();
        device_->EndScene();
        headless::Image image = Present();
        EXPECT_EQ(Rgb(image.At(35, 29)), Rgb(crossing.expectedAtCrossing)) << crossing.z;
        // Row 45 is on the vertical line away from the crossing. It shows that the line behind was
        // hidden at one pixel and not left out altogether.
        EXPECT_EQ(Rgb(image.At(35, 45)), Rgb(crossing.colour)) << crossing.z;
        EXPECT_EQ(Rgb(image.At(15, 29)), Rgb(kRed)) << crossing.z;
    }
}

// Rounding of a blend differs between the devices: OpenGL blends in floating point.
const int kBlendTolerance = 1;

TEST_P(DeviceTest, TextIsBlendedByCoverageTimesAlphaInsideItsClip) {
    const uint8_t atlas[] = {255, 128, 0, 255, 255, 255, 255, 255};  // 8 x 1
    struct Case {
        const char* what;
        D3DCOLOR colour;
        TextDraw::Quad quad;
        RECT clip;
        std::vector<int> weights;  // per pixel of the quad's row, coverage times alpha / 255
    };
    // A quad is its place and size on the screen followed by its place in the atlas. An alpha of
    // 0x80 is 128, which over full coverage gives weight 128. The clipped quad covers columns 30
    // to 33 and the clip ends at 32, so two pixels show. Past the atlas: from column 6 of 8 only
    // two columns are left, and of the three rows asked for one exists. A weight of -1 marks a
    // pixel that must not be touched.
    const Case cases[] = {
        {"coverage", 0xFFFFFFFF, {10, 10, 3, 1, 0, 0}, {0, 0, 64, 64}, {255, 128, 0}},
        {"alpha", 0x80FF0000, {10, 10, 2, 1, 3, 0}, {0, 0, 64, 64}, {128, 128}},
        {"clip", 0xFF00FF00, {30, 10, 4, 1, 4, 0}, {0, 0, 32, 64}, {255, 255, -1, -1}},
        {"off the left", 0xFF0000FF, {-2, 10, 4, 1, 4, 0}, {0, 0, 64, 64}, {255, 255}},
        {"off the right", 0xFF0000FF, {62, 10, 4, 1, 4, 0}, {0, 0, 64, 64}, {255, 255}},
        {"past the atlas", 0xFF0000FF, {10, 10, 4, 3, 6, 0}, {0, 0, 64, 64}, {255, 255, -1, -1}},
    };
    for (const Case& c : cases) {
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        TextDraw text;
        text.atlas = atlas;
        text.atlasWidth = 8;
        text.atlasHeight = 1;
        text.quads = &c.quad;
        text.quadCount = 1;
        text.colour = c.colour;
        text.clip = c.clip;
        // Goes straight to the backend, past the front end and its scenes, so the numbers in the
        // quad and the clip reach it as written.
        d3d8::LiveDevice()->backend().DrawText(text);
        headless::Image image = Present();
        // A quad that starts left of the frame shows from column 0, and its weights are listed
        // from there.
        int firstX = std::max(c.quad.x, 0);
        for (size_t i = 0; i < c.weights.size(); ++i) {
            int x = firstX + static_cast<int>(i);
            // For an untouched pixel the weight becomes 0, which makes the expected value the
            // clear colour itself.
            int weight = std::max(c.weights[i], 0);
            bool opaque = weight == 0 || weight == 255;  // all of one colour: exact
            for (int shift = 0; shift < 24; shift += 8) {
                int under = (kClear >> shift) & 0xFF, over = (c.colour >> shift) & 0xFF;
                // Adding 127 before the division rounds to the nearest. White at weight 128 over
                // the clear colour's blue of 33 gives (33 * 127 + 255 * 128 + 127) / 255 = 144.
                int expected = (under * (255 - weight) + over * weight + 127) / 255;
                EXPECT_NEAR(int(image.At(x, 10) >> shift & 0xFF), expected,
                            opaque ? 0 : kBlendTolerance)
                    << c.what << " at " << x << ", channel " << shift / 8;
            }
        }
        // Pixels with a weight above 0 are the only ones that may differ from the clear colour, so
        // spill into other rows or columns shows up as a lower count.
        EXPECT_EQ(CountColour(image, kClear),
                  kSize * kSize - std::count_if(c.weights.begin(), c.weights.end(),
                                                [](int w) { return w > 0; }))
            << c.what << ": nothing else touched; " << pixels::Save(image, c.what);
    }
}

// The software device only: OpenGL's driver allocates as it pleases.
using SoftwareDeviceTest = DeviceTest;

TEST_P(SoftwareDeviceTest, FramesAfterTheFirstAllocateNothing) {
    const uint8_t atlas[] = {255, 128, 0, 255};
    const TextDraw::Quad quad{10, 10, 4, 1, 0, 0};
    BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kGreen);
    BYTE* p = nullptr;
    long before = 0;
    for (int frame = 0; frame < 6; ++frame) {
        // Frame 0 may allocate what the device keeps for later. Frame 1 already counts, and it is
        // the first wireframe, so a fill mode that allocates on first use fails here.
        if (frame == 1) before = allocations::Count();
        // Each frame differs from the last, so each is drawn in full.
        ASSERT_EQ(vertexBuffer_->Lock(0, 0, &p, 0), D3D_OK);
        // Moves the top left corner a hundredth of a unit further left with each frame.
        reinterpret_cast<Vertex*>(p)[0].x = -0.5f - 0.01f * frame;
        vertexBuffer_->Unlock();
        device_->SetRenderState(D3DRS_FILLMODE, frame % 2 ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        device_->BeginScene();
        DrawQuad();
        TextDraw text;
        text.atlas = atlas;
        text.atlasWidth = 4;
        text.atlasHeight = 1;
        text.quads = &quad;
        text.quadCount = 1;
        text.colour = 0xFFFFFFFF;
        text.clip = {0, 0, kSize, kSize};
        d3d8::LiveDevice()->backend().DrawText(text);
        device_->EndScene();
        // Not the fixture's Present, which would also read the frame into a new image within the
        // stretch being counted.
        device_->Present(nullptr, nullptr, nullptr, nullptr);
    }
    // Five frames are counted, three wireframe and two solid, each with a quad and a line of text.
    EXPECT_EQ(allocations::Count() - before, 0);
    // Called through a pointer the optimiser cannot follow, since it may drop an allocation
    // it sees freed unused.
    void* (*volatile allocate)(std::size_t) = &::operator new;
    // Shows that the counter sees an allocation at all; if it did not, the 0 above would prove
    // nothing.
    long counted = allocations::Count();
    void* probe = allocate(1000);
    EXPECT_GT(allocations::Count(), counted) << "the count sees allocations";
    ::operator delete(probe);
}

// A vertex's colour that texture stage 0 leaves as it is gets copied into the frame's record
// as it is, with no stage worked out for it; any other is worked out.
TEST_P(SoftwareDeviceTest, ColoursTheStagePassesAreCopiedAsTheyAre) {
    struct Case {
        const char* what;
        BOOL lighting;
        DWORD op;
        bool copied;
    };
    const Case cases[] = {
        {"unlit, the diffuse colour selected", FALSE, D3DTOP_SELECTARG1, true},
        {"lit", TRUE, D3DTOP_SELECTARG1, false},
        {"unlit, the diffuse colour modulated", FALSE, D3DTOP_MODULATE, false},
    };
    BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kRed);
    for (const Case& c : cases) {
        device_->SetRenderState(D3DRS_LIGHTING, c.lighting);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        device_->BeginScene();
        // Taken inside the scene and compared before it ends, so the colours must be copied at the
        // draw itself and not at Present.
        const uint64_t before = seam::g_softDrawn.coloursCopied;
        DrawQuad();
        // The strip has four vertices, so four copied colours or none: a strip is not split
        // between the two ways.
        EXPECT_EQ(seam::g_softDrawn.coloursCopied - before, c.copied ? 4u : 0u) << c.what;
        device_->EndScene();
        Present();
    }
}

// The driver cannot make buffers for a window larger than GL draws to.
using OpenGlDeviceTest = DeviceTest;

TEST_P(OpenGlDeviceTest, AWindowLargerThanItDrawsIsShownNothingUntilItShrinks) {
    // GL can be asked directly because the device made in SetUp has its context current here.
    GLint largest = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    ASSERT_GT(largest, 0);
    // The count is compared with its value here instead of with 0, so the case answers only for
    // its own calls.
    const int errorsBefore = seam::g_glErrors;
    BindQuad(-1.0f, -1.0f, 0.0f, 1.0f, 0.5f, kRed);  // the left half
    auto drawFrame = [&] {
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        device_->BeginScene();
        DrawQuad();
        device_->EndScene();
        // Calls the device's Present, since the fixture's would fail on the oversized window,
        // where no frame is to be read.
        return device_->Present(nullptr, nullptr, nullptr, nullptr);
    };
    // One pixel too wide but a single pixel high: past the limit in one direction without asking
    // for much memory.
    headless::ResizeClient(largest + 1, 1);
    // The program is told nothing of the frame it loses: Present succeeds and GL gets no call that
    // it would reject.
    EXPECT_EQ(drawFrame(), D3D_OK);
    EXPECT_EQ(seam::g_glErrors, errorsBefore) << "presented to " << largest + 1 << " x 1";
    headless::ResizeClient(kSize, kSize);
    drawFrame();
    headless::Image image;
    ASSERT_TRUE(headless::ReadFrame(&image));
    // The left half of 64 x 64 is 2048 pixels, so drawing has recovered in full and at the right
    // size.
    EXPECT_EQ(CountColour(image, kRed), kSize * kSize / 2) << pixels::Save(image, "frame");
    EXPECT_EQ(seam::g_glErrors, errorsBefore);
}

// Frames go straight into the window while it has the back buffer's size, with no back buffer
// between; at another size they are stretched from a back buffer.
TEST_P(OpenGlDeviceTest, SaysWhichWayItsFramesTakeToTheWindowEachTimeThatChanges) {
    BindQuad(-1.0f, -1.0f, 0.0f, 1.0f, 0.5f, kRed);  // the left half
    struct Step {
        int width, height;  // the client area's
        const char* said;
    };
    // The message comes when the way changes, not when the size does. The second step repeats the
    // first, and the fourth goes from one stretched size to another, so both are silent.
    const Step steps[] = {
        {kSize, kSize, devices::kFramesIntoWindow},
        {kSize, kSize, ""},
        {2 * kSize, kSize, devices::kFramesStretched},
        {kSize / 2, kSize / 2, ""},
        {kSize, kSize, devices::kFramesIntoWindow},
    };
    for (const Step& step : steps) {
        headless::ResizeClient(step.width, step.height);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        device_->BeginScene();
        DrawQuad();
        device_->EndScene();
        ::testing::internal::CaptureStderr();
        // Only what Present itself writes is captured, so the message has to come from there.
        headless::Image image = Present();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), step.said)
            << step.width << " x " << step.height;
        // The red half grows and shrinks with the window: 64 * 64 / 2 = 2048, 128 * 64 / 2 = 4096,
        // 32 * 32 / 2 = 512.
        EXPECT_EQ(CountColour(image, kRed), step.width * step.height / 2)
            << step.width << " x " << step.height << ": " << pixels::Save(image, "frame");
    }
}

// What each draw sends GL beyond the draw itself, counted at the calls that send it.
struct Sent {
    int programs, uniforms, fixedStates, vertexArrays, vertexInputs;
};

Sent SentSince(const seam::GlSent& before) {
    // The global counters only go up, so what a draw sent is the difference from a copy taken
    // before it. That copy must be a value: a reference to the global would give 0 throughout.
    const seam::GlSent& now = seam::g_glSent;
    return {now.programs - before.programs, now.uniforms - before.uniforms,
            now.fixedStates - before.fixedStates, now.vertexArrays - before.vertexArrays,
            now.vertexInputs - before.vertexInputs};
}

TEST_P(OpenGlDeviceTest, AStripSendsOnlyTheStateThatDiffersFromTheLastDraw) {
    const uint8_t atlas[] = {255};
    const TextDraw::Quad glyph{1, 1, 1, 1, 0, 0};
    auto text = [&] {
        TextDraw draw;
        draw.atlas = atlas;
        draw.atlasWidth = draw.atlasHeight = 1;
        draw.quads = &glyph;
        draw.quadCount = 1;
        draw.colour = 0xFFFFFFFF;
        draw.clip = {0, 0, kSize, kSize};
        d3d8::LiveDevice()->backend().DrawText(draw);
    };
    D3DXMATRIX shift;
    D3DXMatrixTranslation(&shift, 0.25f, 0.0f, 0.0f);
    struct Case {
        const char* what;
        std::function<void()> change;  // between two draws of the same strip
        Sent sent;                     // by the second draw
    };
    // The text row counts what the strip after the text has to send again: its program, the
    // fixed-function state and its vertex array. No uniform is sent, as GL keeps uniforms with
    // their program, and no vertex input, as the vertex array keeps those.
    const Case cases[] = {
        {"nothing", [] {}, {0, 0, 0, 0, 0}},
        {"the world transform", [&] { device_->SetTransform(D3DTS_WORLD, &shift); },
         {0, 1, 0, 0, 0}},
        {"lighting", [&] { device_->SetRenderState(D3DRS_LIGHTING, TRUE); }, {0, 1, 0, 0, 0}},
        {"the stage's operation",
         [&] { device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE); },
         {0, 1, 0, 0, 0}},
        // A wireframe that is not culled is drawn as lines, with no state of its own. Its
        // edges' element list makes the vertex array read indices from another buffer.
        {"the fill mode", [&] { device_->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME); },
         {0, 0, 0, 0, 1}},
        {"the cull mode", [&] { device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW); },
         {0, 0, 1, 0, 0}},
        {"the depth test", [&] { device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE); },
         {0, 0, 1, 0, 0}},
        {"the buffers", [&] { BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kGreen); },
         {0, 0, 0, 0, 1}},
        {"text drawn", text, {1, 0, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        // Puts back everything the cases change, so that each one starts from the same state and
        // their order does not matter.
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        device_->SetTransform(D3DTS_WORLD, &identity);
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kRed);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        device_->BeginScene();
        // Brings GL to the strip's state. What the second draw sends is then due to the change
        // alone.
        DrawQuad();
        c.change();
        // Taken after the change, so the calls the change itself makes, such as the text's own
        // draw, are not counted.
        const seam::GlSent before = seam::g_glSent;
        DrawQuad();
        const Sent sent = SentSince(before);
        device_->EndScene();
        Present();
        EXPECT_EQ(sent.programs, c.sent.programs) << c.what;
        EXPECT_EQ(sent.uniforms, c.sent.uniforms) << c.what;
        EXPECT_EQ(sent.fixedStates, c.sent.fixedStates) << c.what;
        EXPECT_EQ(sent.vertexArrays, c.sent.vertexArrays) << c.what;
        EXPECT_EQ(sent.vertexInputs, c.sent.vertexInputs) << c.what;
    }
}

// A wireframe is drawn as the list of its edges, each once, rather than as its triangles
// outlined, unless it is culled; points and triangles are drawn from the strip's indices.
TEST_P(OpenGlDeviceTest, OnlyAWireframeNotCulledIsDrawnAsTheListOfItsEdges) {
    struct Case {
        D3DFILLMODE fill;
        D3DCULL cull;
        bool edges;
    };
    // GL culls polygons and not lines, so a wireframe that has to lose some triangles must still
    // be drawn as triangles.
    const Case cases[] = {
        {D3DFILL_WIREFRAME, D3DCULL_NONE, true},
        {D3DFILL_WIREFRAME, D3DCULL_CW, false},
        {D3DFILL_POINT, D3DCULL_NONE, false},
        {D3DFILL_SOLID, D3DCULL_NONE, false},
    };
    BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kGreen);
    for (const Case& c : cases) {
        device_->SetRenderState(D3DRS_FILLMODE, c.fill);
        device_->SetRenderState(D3DRS_CULLMODE, c.cull);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        device_->BeginScene();
        const int before = seam::g_glSent.edgeLists;
        DrawQuad();
        EXPECT_EQ(seam::g_glSent.edgeLists - before, c.edges ? 1 : 0)
            << "fill mode " << c.fill << ", cull mode " << c.cull;
        device_->EndScene();
        Present();
    }
}

// The font's atlas is uploaded when its content is new, not for every draw of it; the text's
// colour is sent when it changes.
TEST_P(OpenGlDeviceTest, TextUploadsItsAtlasOnlyWhenItsContentChanges) {
    const uint8_t first[] = {255, 0}, second[] = {0, 255};  // 2 x 1
    const TextDraw::Quad glyph{10, 10, 2, 1, 0, 0};
    struct Draw {
        const uint8_t* atlas;
        uint64_t version;
        D3DCOLOR colour;
        int uploads, uniforms;  // sent by the draw
        int litX;               // the one pixel of the two it covers
    };
    // Green is sent with the first draw and not with the second. Blue needs the colour but no
    // upload, and the second atlas needs the upload but no colour. The lit pixel moves from column
    // 10 to 11 with the new atlas, which shows that the new content is really drawn.
    const Draw draws[] = {
        {first, 1, kGreen, 1, 1, 10},
        {first, 1, kGreen, 0, 0, 10},
        {first, 1, kBlue, 0, 1, 10},
        {second, 2, kBlue, 1, 0, 11},
        {second, 2, kBlue, 0, 0, 11},
    };
    for (const Draw& d : draws) {
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        TextDraw text;
        text.atlas = d.atlas;
        text.atlasWidth = 2;
        text.atlasHeight = 1;
        text.atlasVersion = d.version;
        text.quads = &glyph;
        text.quadCount = 1;
        text.colour = d.colour;
        text.clip = {0, 0, kSize, kSize};
        // Copied after the clear and compared before Present, so that the counts belong to the
        // text alone.
        const seam::GlSent before = seam::g_glSent;
        d3d8::LiveDevice()->backend().DrawText(text);
        EXPECT_EQ(seam::g_glSent.atlasUploads - before.atlasUploads, d.uploads) << d.version;
        EXPECT_EQ(seam::g_glSent.uniforms - before.uniforms, d.uniforms) << d.version;
        headless::Image image = Present();
        EXPECT_EQ(Rgb(image.At(d.litX, 10)), Rgb(d.colour)) << d.version;
        // 21 - litX is the other of columns 10 and 11. Its coverage is 0, so the clear colour must
        // stay.
        EXPECT_EQ(Rgb(image.At(21 - d.litX, 10)), Rgb(kClear)) << d.version;
    }
}

// A strip whose vertices all have one colour is drawn without interpolation. One vertex of
// another colour anywhere in the strip, the last included, makes it interpolated.
TEST_P(OpenGlDeviceTest, OnlyAStripOfOneColourIsDrawnFlat) {
    struct Case {
        const char* what;
        int odd;  // the vertex of another colour; -1: none
        bool flat;
    };
    const Case cases[] = {
        {"one colour", -1, true},
        {"the first vertex another", 0, false},
        {"the last vertex another", 3, false},
    };
    for (const Case& c : cases) {
        std::vector<Vertex> quad = QuadVertices(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kRed);
        // An odd of -1 leaves the quad all red.
        if (c.odd >= 0) quad[c.odd].diffuse = kBlue;
        BindStrip(quad);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        device_->BeginScene();
        const int before = seam::g_glSent.flatStrips;
        DrawQuad();
        EXPECT_EQ(seam::g_glSent.flatStrips - before, c.flat ? 1 : 0) << c.what;
        device_->EndScene();
        headless::Image image = Present();
        if (c.flat) {
            // Drawing without interpolation must still fill the quad exactly. The colours of a
            // mixed strip are checked on each device by
            // AVertexOfAnotherColourIsShadedIntoItsTriangle.
            EXPECT_EQ(CountColour(image, kRed), 32 * 32) << c.what;
        }
    }
}

// A browser may take a page's GL context away and give a new one back. Nothing reaches GL
// while the context is lost. Then the buffers are made again from the front end's copies,
// under the handles the front end kept, with whatever was written, released or made
// meanwhile. Every state is sent again.
TEST_P(OpenGlDeviceTest, BuffersChangedWhileTheContextIsLostAreDrawnAsTheyAreOnceItIsBack) {
    const D3DCOLOR kYellow = 0xFFFFFF00;
    // Only names a pair of buffers; the references stay in buffers_, which releases them in
    // TearDown.
    struct Quad {
        IDirect3DVertexBuffer8* vertices;
        IDirect3DIndexBuffer8* indices;
    };
    auto made = [&](float x0, float x1, D3DCOLOR colour) {
        BindQuad(x0, -0.5f, x1, 0.5f, 0.5f, colour);
        // Must follow BindQuad at once, since it reads the pair made last: vertexBuffer_ and the
        // index buffer at the back of buffers_.
        return Quad{vertexBuffer_, static_cast<IDirect3DIndexBuffer8*>(buffers_.back())};
    };
    auto draw = [&](std::initializer_list<Quad> quads) {
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        device_->BeginScene();
        for (const Quad& quad : quads) {
            // Both buffers are bound again for each quad, because making a quad leaves only the
            // newest pair bound.
            device_->SetStreamSource(0, quad.vertices, sizeof(Vertex));
            device_->SetIndices(quad.indices, 0);
            // Expected to succeed while the context is lost too, as the program is not told of the
            // loss.
            EXPECT_EQ(DrawQuad(), D3D_OK);
        }
        device_->EndScene();
        device_->Present(nullptr, nullptr, nullptr, nullptr);
    };
    const int errorsBefore = seam::g_glErrors;
    const Quad left = made(-1.0f, 0.0f, kRed);
    Quad right = made(0.0f, 1.0f, kGreen);
    draw({left, right});
    headless::Image image;
    ASSERT_TRUE(headless::ReadFrame(&image));
    ASSERT_EQ(Rgb(image.At(16, 32)), Rgb(kRed));

    headless::LoseGlContext();
    draw({left, right});
    EXPECT_FALSE(headless::ReadFrame(&image)) << "a frame shown while the context is lost";
    BYTE* p = nullptr;
    // Locking works without a context, since the contents are the front end's own copy.
    ASSERT_EQ(left.vertices->Lock(0, 0, &p, 0), D3D_OK);
    for (int i = 0; i < 4; ++i) reinterpret_cast<Vertex*>(p)[i].diffuse = kBlue;
    left.vertices->Unlock();
    right.vertices->Release();
    right.indices->Release();
    // The right quad was made last, so its buffers are the last two. They were released just
    // above, and leaving them here would have TearDown release them again.
    buffers_.erase(buffers_.end() - 2, buffers_.end());
    // A buffer made while there is no context to make it in. It is drawn once before the context
    // returns and once after.
    right = made(0.0f, 1.0f, kYellow);
    draw({left, right});

    headless::RestoreGlContext();
    // Taken after the context is back and before the first draw on it, so whatever that draw has
    // to send again is counted.
    const seam::GlSent before = seam::g_glSent;
    draw({left, right});
    const Sent sent = SentSince(before);
    ASSERT_TRUE(headless::ReadFrame(&image));
    auto saved = [&] { return pixels::Save(image, "frame"); };  // only when a check fails
    EXPECT_EQ(Rgb(image.At(16, 32)), Rgb(kBlue)) << "written while lost; " << saved();
    EXPECT_EQ(Rgb(image.At(48, 32)), Rgb(kYellow)) << "made while lost; " << saved();
    // Red and green are the colours from before the loss, so a single such pixel means that old
    // contents were drawn.
    EXPECT_EQ(CountColour(image, kRed) + CountColour(image, kGreen), 0)
        << "drawn as before the loss; " << saved();
    EXPECT_EQ(Rgb(image.At(32, 8)), Rgb(kClear)) << saved();
    // Every state as at a first draw: one program, its three uniforms, the fixed-function
    // states, then each quad's buffers.
    EXPECT_EQ(sent.programs, 1);
    EXPECT_EQ(sent.uniforms, 3);
    EXPECT_EQ(sent.fixedStates, 1);
    // One for each of the two quads, as they use different buffers.
    EXPECT_EQ(sent.vertexInputs, 2);
    EXPECT_EQ(seam::g_glErrors, errorsBefore);
}

// googletest tells suites apart by the name written in TEST_P, not by the class behind it. The
// alias is thus a suite of its own, and its cases run on this one device only.
INSTANTIATE_TEST_SUITE_P(OpenGl, OpenGlDeviceTest, ::testing::Values("opengl"),
                         [](const ::testing::TestParamInfo<const char*>& device) {
                             return std::string(device.param);
                         });

INSTANTIATE_TEST_SUITE_P(Software, SoftwareDeviceTest, ::testing::Values("software"),
                         [](const ::testing::TestParamInfo<const char*>& device) {
                             return std::string(device.param);
                         });

// The cases written for DeviceTest itself run once for each device of the build's list, with the
// device's name in the test's name.
INSTANTIATE_TEST_SUITE_P(EachDevice, DeviceTest, ::testing::ValuesIn(devices::kAll),
                         [](const ::testing::TestParamInfo<const char*>& device) {
                             return std::string(device.param);
                         });

bool Traced(const seam::Trace& trace, const seam::Call& call) {
    // The whole call must be equal, its text included. A call written with its name alone
    // therefore matches only one recorded without numbers or text.
    return std::find(trace.begin(), trace.end(), call) != trace.end();
}

// What the device choice makes of OpenGL while it chooses.
enum class OpenGlMade { Nothing, Context, Probe, ProbeAndMachine };

// The build's list of devices, which every test and benchmark runs on, is the device table.
TEST(DeviceChoice, TheBuildNamesEveryDeviceOfTheTableInItsOrder) {
    std::vector<std::string> table;
    // Copied into strings so that the names are compared by their letters and not by their
    // addresses.
    for (const d3d8::DeviceBackend& device : d3d8::DeviceBackends()) table.push_back(device.name);
    EXPECT_EQ(table, std::vector<std::string>(std::begin(devices::kAll), std::end(devices::kAll)));
}

// What one device choice for a new 32 x 24 window did: what CreateDevice returned, what it
// said on standard error and the calls it made.
struct Choice {
    HRESULT result;
    std::string said;
    seam::Trace trace;
};

Choice ChooseDevice(const std::vector<d3d8::DeviceBackend>& table, const char* setting,
                    seam::GpuNodes gpuNodes, bool noOpenGl) {
    // A null setting stands for none at all. The setting is in force until this function returns,
    // after the process has ended.
    devices::Forced forced(setting);
    headless::Install();
    // Both faults are set on each call, so nothing carries over from the choice before, and before
    // CreateDevice, which acts on them.
    headless::FaultsToInject().noOpenGl = noOpenGl;
    headless::FaultsToInject().gpuNodes = gpuNodes;
    HWND window = headless::CreatePlainWindow("Device Choice", 0, 0, 32, 24);
    IDirect3D8* d3d = d3d8::CreateDirect3D(table);
    D3DPRESENT_PARAMETERS pp = headless::WindowedParameters(window);
    IDirect3DDevice8* device = nullptr;
    Choice choice;
    headless::StartTrace();
    ::testing::internal::CaptureStderr();
    choice.result = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device);
    choice.said = ::testing::internal::GetCapturedStderr();
    choice.trace = headless::StopTrace();
    // The device stays null when the choice fails, as it does for OpenGL asked for by name and
    // refused.
    if (device) device->Release();
    d3d->Release();
    headless::EndProcess();
    return choice;
}

// "MOUSEPICKING_DEVICE=vulkan ignored: opengl or software"
std::string IgnoredSetting(const std::vector<d3d8::DeviceBackend>& devices,
                           const std::string& value) {
    // The result stops before the closing bracket, because callers add either that or a further
    // reason. The names come in the table's order: with the spare device it ends "opengl or spare
    // or software".
    std::string names;
    for (const d3d8::DeviceBackend& device : devices)
        names += (names.empty() ? "" : " or ") + std::string(device.name);
    return std::string(devices::kVariable) + "=" + value + " ignored: " + names;
}

// A device the machine's choice skips without a word, as it skips OpenGL with no GPU.
bool SpareMayRunHere(bool, d3d8::Refusal* refusal) {
    // Marks the refusal as one not worth a message. The reason given must then appear nowhere in
    // what is said.
    refusal->expected = true;
    refusal->reason = "no spare device here";
    return false;
}

// The build's devices with that one put before the last. What the choice says of the device
// it takes must not depend on what it skipped quietly on the way.
std::vector<d3d8::DeviceBackend> WithSpareBeforeTheLast() {
    std::vector<d3d8::DeviceBackend> devices = d3d8::DeviceBackends();
    const d3d8::DeviceBackend spare{
        "spare", "Spare", nullptr, SpareMayRunHere,
        [](const std::shared_ptr<host::Window>&, host::Size, bool, d3d8::Asked, bool,
           d3d8::Refusal*) { return std::unique_ptr<d3d8::Backend>(); }};
    // The place before the last puts it between OpenGL and the software device, so the choice
    // passes it on its way down.
    devices.insert(devices.end() - 1, spare);
    return devices;
}

TEST(DeviceChoice, FollowsTheSettingAndSaysSoOnlyWhenTheMachineDidNotChoose) {
    using seam::GpuNodes;
    struct Table {
        const char* name;
        std::vector<d3d8::DeviceBackend> devices;
    };
    const Table tables[] = {{"the build's devices", d3d8::DeviceBackends()},
                            {"a spare device before the last", WithSpareBeforeTheLast()}};
    for (const Table& table : tables) {
        const std::string ignoredVulkan = IgnoredSetting(table.devices, "vulkan");
        // These strings must outlive the cases below, which keep only pointers to their
        // characters.
        const std::string ignoredVulkanSaid = ignoredVulkan + "), back buffer 32 x 24\n";
        const std::string ignoredVulkanAndNoOpenGl =
            ignoredVulkan + "; OpenGL unavailable: refused for this run), back buffer 32 x 24\n";
        struct Case {
            const char* setting;  // null: unset
            GpuNodes gpuNodes;
            bool noOpenGl;
            HRESULT result;
            const char* backend;  // null: the machine's choice
            OpenGlMade made;      // ProbeAndMachine: a probe, then a context if a GPU answered it
            const char* said;     // the one line on standard error; empty: silence
        };
        // Without a setting, a missing GPU node leads to the software device in silence, even with
        // OpenGL refused, as it is not tried. With a node and OpenGL refused, the fallback is
        // announced with its reason. OpenGL asked for by name and refused is an error, with no
        // fallback. An unknown name is reported, and the choice then goes on as if none were set.
        const Case cases[] = {
            {"software", GpuNodes::Some, false, D3D_OK, "software", OpenGlMade::Nothing,
             "3D device: software (set by MOUSEPICKING_DEVICE), back buffer 32 x 24\n"},
            {"opengl", GpuNodes::None, false, D3D_OK, "opengl", OpenGlMade::Context,
             "3D device: opengl (set by MOUSEPICKING_DEVICE), back buffer 32 x 24\n"},
            {nullptr, GpuNodes::None, false, D3D_OK, "software", OpenGlMade::Nothing, ""},
            {nullptr, GpuNodes::Some, false, D3D_OK, nullptr, OpenGlMade::ProbeAndMachine, ""},
            {nullptr, GpuNodes::None, true, D3D_OK, "software", OpenGlMade::Nothing, ""},
            {nullptr, GpuNodes::Some, true, D3D_OK, "software", OpenGlMade::Probe,
             "3D device: software (OpenGL unavailable: refused for this run), back buffer 32 x "
             "24\n"},
            {"opengl", GpuNodes::Some, true, D3DERR_NOTAVAILABLE, nullptr, OpenGlMade::Context,
             "3D device unavailable: refused for this run; the window stays empty"},
            {"vulkan", GpuNodes::None, false, D3D_OK, "software", OpenGlMade::Nothing,
             ignoredVulkanSaid.c_str()},
            {"vulkan", GpuNodes::Some, false, D3D_OK, nullptr, OpenGlMade::ProbeAndMachine,
             ignoredVulkanSaid.c_str()},
            {"vulkan", GpuNodes::Some, true, D3D_OK, "software", OpenGlMade::Probe,
             ignoredVulkanAndNoOpenGl.c_str()},
        };
        for (const Case& c : cases) {
            const auto [result, said, trace] =
                ChooseDevice(table.devices, c.setting, c.gpuNodes, c.noOpenGl);
            const std::string what =
                std::string(table.name) + ": " + (c.setting ? c.setting : "unset") +
                (c.gpuNodes == GpuNodes::Some ? ", GPU node" : ", no GPU node") +
                (c.noOpenGl ? ", no OpenGL" : "");
            EXPECT_EQ(result, c.result) << what;
            bool soft = Traced(trace, {"Backend", {}, "software"});
            bool gl = Traced(trace, {"Backend", {}, "opengl"});
            // A success makes exactly one backend and a failure none, so a device that was tried
            // and dropped may not leave a backend call in the trace.
            EXPECT_EQ(soft + gl, c.result == D3D_OK ? 1 : 0) << what;
            // Where the machine decides, either backend will do, as it depends on whether a real
            // GPU answers the probe.
            if (c.backend) {
                EXPECT_TRUE(std::string(c.backend) == "software" ? soft : gl) << what;
            }
            bool probed = Traced(trace, {"OpenGL probe"});
            bool context = Traced(trace, {"OpenGL context for the window"});
            switch (c.made) {
                case OpenGlMade::Nothing: EXPECT_FALSE(probed || context) << what; break;
                case OpenGlMade::Context: EXPECT_TRUE(!probed && context) << what; break;
                case OpenGlMade::Probe: EXPECT_TRUE(probed && !context) << what; break;
                case OpenGlMade::ProbeAndMachine:
                    EXPECT_TRUE(probed) << what;
                    EXPECT_EQ(context, gl) << what << ": a context only when OpenGL is taken";
                    break;
            }
            if (*c.said) {
                EXPECT_NE(said.find(c.said), std::string::npos) << what << ": " << said;
                // The first line break is also the last character, which means one line and no
                // more.
                EXPECT_EQ(said.find('\n'), said.size() - 1) << what << ": one line: " << said;
            } else {
                EXPECT_EQ(said, "") << what;
            }
        }
    }
}

// A setting that names no device is shown by its first 40 characters, none cut in half, with
// every byte a terminal would act on escaped: one short line, whatever the value.
TEST(DeviceChoice, ShowsASettingThatNamesNoDeviceShortAndOnOneLine) {
    struct Case {
        const char* name;
        std::string value;
        std::string shown;
    };
    const std::string a38(38, 'a');
    // The limit counts characters and not bytes. In the third row 38 letters, the euro sign and
    // "b" make 40, so "cd" is cut and an ellipsis put in its place; exactly 40 characters get
    // none. One literal is written in two pieces because a "b" straight after the hex escape would
    // be read as part of it.
    const Case cases[] = {
        {"100 KB", std::string(100000, 'x'), std::string(40, 'x') + "\u2026"},
        {"40 characters", std::string(40, 'y'), std::string(40, 'y')},
        {"a character of three bytes across byte 40", a38 + "\u20ac" + "bcd",
         a38 + "\u20ac" + "b\u2026"},
        {"characters of four bytes", "\U0001F600 ok", "\U0001F600 ok"},
        {"controls", "vul\x1B[2J\nkan\t", "vul\\x1B[2J\\x0Akan\\x09"},
        {"a C1 control", "a\xC2\x9B" "b", "a\\xC2\\x9Bb"},
        {"bytes of no character", "\xFF\xC3(\xED\xA0\x80\xC0\xAF\xC3",
         "\\xFF\\xC3(\\xED\\xA0\\x80\\xC0\\xAF\\xC3"},
    };
    for (const Case& c : cases) {
        // With no GPU node and an unknown name the software device is taken, on any machine, so
        // the line can be compared in full.
        const Choice choice =
            ChooseDevice(d3d8::DeviceBackends(), c.value.c_str(), seam::GpuNodes::None, false);
        const std::string line =
            "3D device: software (" + IgnoredSetting(d3d8::DeviceBackends(), c.shown) +
            "), back buffer 32 x 24\n";
        EXPECT_EQ(choice.result, D3D_OK) << c.name;
        EXPECT_EQ(choice.said, line) << c.name;
    }
}

int ThreadCount() {
    int count = 0;
    // Linux keeps one directory here for each thread of the process, so the number of entries is
    // the number of threads.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// A probe that finds Mesa drawing on the CPU ends its context and the rasterizer's threads
// before the software device is made.
TEST(DeviceChoice, AProbeThatFindsTheCpuLeavesNoThreadBehind) {
    // No setting, so that the machine's choice runs and with it the probe.
    devices::Forced forced(nullptr);
    headless::Install();
    // Claims a GPU node whether or not there is one, since without it the choice would not probe
    // at all.
    headless::FaultsToInject().gpuNodes = seam::GpuNodes::Some;
    HWND window = headless::CreatePlainWindow("Device Choice", 0, 0, 32, 32);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = headless::WindowedParameters(window);
    IDirect3DDevice8* device = nullptr;
    // Counted just before CreateDevice and again while the device is alive, so only threads that
    // the choice started and left running make a difference.
    const int threadsBefore = ThreadCount();
    headless::StartTrace();
    {
#ifdef __SANITIZE_ADDRESS__
        // Mesa's driver loses 128 bytes when its display is terminated.
        __lsan::ScopedDisabler driverLeaks;
#endif
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
                  D3D_OK);
    }
    seam::Trace trace = headless::StopTrace();
    const int threadsAfter = ThreadCount();
    device->Release();
    d3d->Release();
    headless::EndProcess();
    ASSERT_TRUE(Traced(trace, {"OpenGL probe"}));
    // With a real GPU the OpenGL device is kept, and its driver may have threads of its own.
    // Everything has been released by now, so leaving the case here leaks nothing.
    if (Traced(trace, {"Backend", {}, "opengl"})) GTEST_SKIP() << "a GPU answered the probe";
    EXPECT_TRUE(Traced(trace, {"Backend", {}, "software"}));
    EXPECT_EQ(threadsAfter, threadsBefore);
}

TEST(Direct3DCreate, RefusesOtherSdkVersions) {
    headless::Install();
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION + 1), nullptr);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DDISPLAYMODE mode;
    EXPECT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    // Adapter 0 is the only one there is.
    EXPECT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);
    // Not null to begin with, so the null found below must have been written by the failed call.
    IDirect3DDevice8* device = reinterpret_cast<IDirect3DDevice8*>(1);
    D3DPRESENT_PARAMETERS pp;
    // The other fields are valid or zero, which leaves the window handle as the one reason to
    // refuse.
    std::memset(&pp, 0, sizeof pp);
    pp.Windowed = TRUE;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = reinterpret_cast<HWND>(uintptr_t(0x4444));
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                &pp, &device),
              D3DERR_INVALIDCALL)
        << "no such window";
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(d3d->Release(), 0u);
    headless::EndProcess();
}

}  // namespace
