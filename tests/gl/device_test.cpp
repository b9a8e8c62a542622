// The OpenGL device on Mesa without a display: frames are drawn, presented and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d8/d3d8.h"
#include "d3dx8/d3dx8math.h"
#include "testing.h"

namespace {

const D3DCOLOR kClear = 0xFF333321;
const D3DCOLOR kRed = 0xFFFF0000;
const D3DCOLOR kGreen = 0xFF00FF00;
const D3DCOLOR kBlue = 0xFF0000FF;
const int kSize = 64;

struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR diffuse;
};
const DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;

uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

LRESULT CALLBACK PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(w, m, wp, lp);
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Install();
        WNDCLASSEXA wc;
        std::memset(&wc, 0, sizeof wc);
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "Device Test";
        RegisterClassExA(&wc);
        window_ = CreateWindowExA(0, "Device Test", "Device Test", WS_OVERLAPPEDWINDOW, 0, 0, kSize,
                                  kSize, nullptr, nullptr, nullptr, nullptr);
        ShowWindow(window_, SW_SHOW);
        d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp = Params();
        ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_),
                  D3D_OK);
        EXPECT_EQ(pp.BackBufferWidth, static_cast<UINT>(kSize)) << "taken from the client area";
        EXPECT_EQ(pp.BackBufferHeight, static_cast<UINT>(kSize));
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    }

    void TearDown() override {
        for (IUnknown* buffer : buffers_) buffer->Release();
        if (device_) {
            EXPECT_EQ(device_->Release(), 0u);
        }
        if (d3d_) {
            EXPECT_EQ(d3d_->Release(), 0u);
        }
        seam::LiveObjects live = headless::Live();
        EXPECT_EQ(live.devices + live.direct3d + live.vertexBuffers + live.indexBuffers, 0);
        headless::EndProcess();
    }

    D3DPRESENT_PARAMETERS Params() const {
        D3DPRESENT_PARAMETERS pp;
        std::memset(&pp, 0, sizeof pp);
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window_;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        return pp;
    }

    // A quad from (x0, y0) to (x1, y1) at depth z, as a four-vertex strip.
    void BindQuad(float x0, float y0, float x1, float y1, float z, D3DCOLOR colour) {
        const Vertex vertices[4] = {{x0, y1, z, 0, 0, -1, colour},
                                    {x1, y1, z, 0, 0, -1, colour},
                                    {x0, y0, z, 0, 0, -1, colour},
                                    {x1, y0, z, 0, 0, -1, colour}};
        const uint16_t indices[4] = {0, 1, 2, 3};
        IDirect3DVertexBuffer8* vb = nullptr;
        IDirect3DIndexBuffer8* ib = nullptr;
        ASSERT_EQ(device_->CreateVertexBuffer(sizeof vertices, 0, kFvf, D3DPOOL_DEFAULT, &vb),
                  D3D_OK);
        ASSERT_EQ(device_->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                             &ib),
                  D3D_OK);
        buffers_.push_back(vb);
        buffers_.push_back(ib);
        Fill(vb, vertices, sizeof vertices);
        Fill(ib, indices, sizeof indices);
        device_->SetStreamSource(0, vb, sizeof(Vertex));
        device_->SetVertexShader(kFvf);
        device_->SetIndices(ib, 0);
        vertexBuffer_ = vb;
    }

    template <class Buffer>
    static void Fill(Buffer* buffer, const void* data, size_t size) {
        BYTE* p = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &p, 0), D3D_OK);
        std::memcpy(p, data, size);
        buffer->Unlock();
    }

    HRESULT DrawQuad() { return device_->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 4, 0, 2); }

    headless::Image Present() {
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

    HWND window_ = nullptr;
    IDirect3D8* d3d_ = nullptr;
    IDirect3DDevice8* device_ = nullptr;
    IDirect3DVertexBuffer8* vertexBuffer_ = nullptr;
    std::vector<IUnknown*> buffers_;
};

TEST_F(DeviceTest, ClearedFrameIsExactlyTheClearColour) {
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0),
              D3D_OK);
    headless::Image image = Present();
    ASSERT_EQ(image.width, kSize);
    ASSERT_EQ(image.height, kSize);
    EXPECT_EQ(CountColour(image, kClear), kSize * kSize);
}

TEST_F(DeviceTest, WireframeStripLandsWhereTheTransformsPutIt) {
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
    EXPECT_EQ(Rgb(image.At(40, 16)), Rgb(kGreen)) << "top edge";
    EXPECT_EQ(Rgb(image.At(40, 48)), Rgb(kGreen)) << "bottom edge";
    EXPECT_EQ(Rgb(image.At(30, 22)), Rgb(kClear)) << "inside a wireframe";
    EXPECT_EQ(Rgb(image.At(16, 32)), Rgb(kClear)) << "where the quad was before the shift";
    for (int y = 0; y < kSize; ++y) {
        EXPECT_EQ(Rgb(image.At(10, y)), Rgb(kClear));
        EXPECT_EQ(Rgb(image.At(60, y)), Rgb(kClear));
    }
}

TEST_F(DeviceTest, SolidFillCoversTheQuadWithPixelCentresOnIntegers) {
    BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kRed);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    device_->BeginScene();
    DrawQuad();
    device_->EndScene();
    headless::Image image = Present();
    // Screen x from 16 to 48: the pixels whose centres lie inside, 16..47, 32 of them each way.
    EXPECT_EQ(CountColour(image, kRed), 32 * 32);
    EXPECT_EQ(Rgb(image.At(16, 16)), Rgb(kRed));
    EXPECT_EQ(Rgb(image.At(47, 47)), Rgb(kRed));
    EXPECT_EQ(Rgb(image.At(48, 47)), Rgb(kClear));
}

TEST_F(DeviceTest, DepthTestKeepsTheNearerAndPassesEqualDepth) {
    struct Layer {
        float z;
        D3DCOLOR colour;
        D3DCOLOR expected;
    };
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
    EXPECT_EQ(Rgb(image.At(32, 32)), Rgb(layers[3].expected));

    // Each step on its own, to see every rule.
    for (size_t upto = 1; upto <= 3; ++upto) {
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        device_->BeginScene();
        for (size_t i = 0; i < upto; ++i) {
            BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, layers[i].z, layers[i].colour);
            DrawQuad();
        }
        device_->EndScene();
        EXPECT_EQ(Rgb(Present().At(32, 32)), Rgb(layers[upto - 1].expected)) << "layer " << upto;
    }
}

TEST_F(DeviceTest, DepthTestOffDrawsInOrder) {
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

TEST_F(DeviceTest, ADrawKeepsTheContentsItWasIssuedWith) {
    BindQuad(-1.0f, -0.5f, 0.0f, 0.5f, 0.5f, kRed);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    device_->BeginScene();
    DrawQuad();
    BYTE* p = nullptr;
    ASSERT_EQ(vertexBuffer_->Lock(0, 0, &p, 0), D3D_OK);
    Vertex* vertices = reinterpret_cast<Vertex*>(p);
    for (int i = 0; i < 4; ++i) {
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

TEST_F(DeviceTest, PresentStretchesTheBackBufferOntoAResizedClientArea) {
    BindQuad(-1.0f, -1.0f, 0.0f, 1.0f, 0.5f, kRed);  // the left half
    headless::ResizeClient(2 * kSize, kSize / 2);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    device_->BeginScene();
    DrawQuad();
    device_->EndScene();
    headless::Image image = Present();
    ASSERT_EQ(image.width, 2 * kSize);
    ASSERT_EQ(image.height, kSize / 2);
    EXPECT_EQ(CountColour(image, kRed), kSize * kSize / 2);
    EXPECT_EQ(Rgb(image.At(kSize - 1, 0)), Rgb(kRed));
    EXPECT_EQ(Rgb(image.At(kSize, kSize / 2 - 1)), Rgb(kClear));
}

TEST_F(DeviceTest, LightingWithoutLightsDrawsBlack) {
    device_->SetRenderState(D3DRS_LIGHTING, TRUE);
    BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kRed);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    device_->BeginScene();
    DrawQuad();
    device_->EndScene();
    EXPECT_EQ(Rgb(Present().At(32, 32)), 0u);
}

TEST_F(DeviceTest, DrawsOutsideTheBuffersAreRefused) {
    BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kRed);
    device_->BeginScene();
    struct Case {
        const char* what;
        UINT minIndex, numVertices, startIndex, primitives;
    };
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
    device_->SetIndices(buffers_[1] == nullptr ? nullptr : static_cast<IDirect3DIndexBuffer8*>(
                                                               buffers_[1]),
                        2);
    EXPECT_EQ(DrawQuad(), D3DERR_INVALIDCALL) << "base vertex moves the indices past the end";
    device_->SetStreamSource(0, vertexBuffer_, sizeof(Vertex) + 100);
    device_->SetIndices(static_cast<IDirect3DIndexBuffer8*>(buffers_[1]), 0);
    EXPECT_EQ(DrawQuad(), D3DERR_INVALIDCALL) << "a stride that leaves too few vertices";
    device_->EndScene();
}

TEST_F(DeviceTest, SceneMisuseAndBadArgumentsReturnErrors) {
    BindQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kRed);
    EXPECT_EQ(DrawQuad(), D3DERR_INVALIDCALL) << "outside a scene";
    EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->EndScene(), D3D_OK);

    RECT rect{0, 0, 1, 1};
    EXPECT_EQ(device_->Clear(1, &rect, D3DCLEAR_TARGET, kClear, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, kClear, 2.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->SetRenderState(D3DRS_FILLMODE, 9), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->SetVertexShader(D3DFVF_DIFFUSE), D3DERR_INVALIDCALL) << "no position";
    EXPECT_EQ(device_->SetTransform(D3DTS_VIEW, nullptr), D3DERR_INVALIDCALL);
    BYTE* p = reinterpret_cast<BYTE*>(1);
    EXPECT_EQ(vertexBuffer_->Lock(100, 200, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(p, nullptr) << "a refused lock gives no pointer";
    EXPECT_EQ(vertexBuffer_->Unlock(), D3DERR_INVALIDCALL) << "not locked";
}

TEST_F(DeviceTest, TransformsReadBackAsSet) {
    D3DXMATRIX set(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    for (D3DTRANSFORMSTATETYPE state : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) {
        set._44 = static_cast<float>(state);
        ASSERT_EQ(device_->SetTransform(state, &set), D3D_OK);
        D3DMATRIX got;
        ASSERT_EQ(device_->GetTransform(state, &got), D3D_OK);
        EXPECT_EQ(std::memcmp(&got, &set, sizeof got), 0) << "state " << state;
    }
}

TEST_F(DeviceTest, ReferenceCountsKeepTheDeviceUntilItsBuffersAreGone) {
    EXPECT_EQ(device_->AddRef(), 2u);
    EXPECT_EQ(device_->Release(), 1u);
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(28, 0, kFvf, D3DPOOL_DEFAULT, &vb), D3D_OK);
    EXPECT_EQ(device_->Release(), 1u) << "the buffer holds the device";
    EXPECT_EQ(headless::Live().devices, 1);
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(headless::Live().devices, 0);
    device_ = nullptr;
}

TEST(Direct3DCreate, RefusesOtherSdkVersions) {
    headless::Install();
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION + 1), nullptr);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DDISPLAYMODE mode;
    EXPECT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);
    IDirect3DDevice8* device = reinterpret_cast<IDirect3DDevice8*>(1);
    D3DPRESENT_PARAMETERS pp;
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
