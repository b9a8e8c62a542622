// Frames that repeat the last one, whole or in part. The software device skips drawing a
// repeated frame, and redraws only what changed in one that differs in a few calls. Whenever
// the target may not hold the last frame, or the last frame's result depends on what came
// before it, the frame is drawn again. On each device, a long run of varied frames shows what
// brand-new devices show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "d3d8/d3d8.h"
#include "d3d8/device.h"
#include "d3dx8/d3dx8math.h"
#include "testing.h"
#include "tests/support/devices.h"
#include "tests/support/pixels.h"

namespace {

using d3d8::TextDraw;

const int kBackBuffer = 64;  // wide and high, whatever the window's size
const int kStripVertices = 6;
const int kAtlasWidth = 16;
const int kAtlasHeight = 4;
const D3DCOLOR kBlack = 0xFF000000;
const D3DCOLOR kRed = 0xFFFF0000;
const D3DCOLOR kBlue = 0xFF0000FF;
const DWORD kClearAll = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;

struct Vertex {
    float x, y, z;
    D3DCOLOR diffuse;
};
const DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

D3DXMATRIX Identity() {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return identity;
}

// One call of a frame with everything it draws; each kind reads only its own fields.
struct Call {
    enum class Kind { Clear, Strip, Text } kind = Kind::Clear;
    D3DCOLOR colour = kBlack;  // of the clear or the text
    DWORD clearFlags = kClearAll;
    float z = 1.0f;
    D3DXMATRIX world = Identity(), projection = Identity();
    DWORD fill = D3DFILL_SOLID;
    DWORD cull = D3DCULL_NONE;
    bool depthTest = true;
    Vertex vertices[kStripVertices] = {};
    std::vector<TextDraw::Quad> quads;  // drawn in order, as the glyphs of a line
    RECT clip{};
};
using Frame = std::vector<Call>;

Call Clear(DWORD flags, D3DCOLOR colour, float z) {
    Call call;
    call.clearFlags = flags;
    call.colour = colour;
    call.z = z;
    return call;
}

// A square from (x0, y0) to (x1, y1) in clip space, filled.
Call Quad(float x0, float y0, float x1, float y1, float z, D3DCOLOR colour) {
    Call call;
    call.kind = Call::Kind::Strip;
    const Vertex corners[] = {{x0, y1, z, colour}, {x1, y1, z, colour}, {x0, y0, z, colour},
                              {x1, y0, z, colour}};
    for (int i = 0; i < kStripVertices; ++i) call.vertices[i] = corners[std::min(i, 3)];
    return call;
}

// A rectangle of the atlas's fully covered top row, clipped to all but the buffer's edges.
Call Text(int x, int y, int width, D3DCOLOR colour) {
    Call call;
    call.kind = Call::Kind::Text;
    call.colour = colour;
    call.quads = {{x, y, width, 1, 0, 0}};
    call.clip = {1, 1, kBackBuffer - 1, kBackBuffer - 1};
    return call;
}

// Coverage with every value from none to full: the top row full, the others a ramp.
const std::vector<uint8_t>& Atlas() {
    static const std::vector<uint8_t> atlas = [] {
        std::vector<uint8_t> values(kAtlasWidth * kAtlasHeight, 255);
        for (int i = kAtlasWidth; i < kAtlasWidth * kAtlasHeight; ++i)
            values[i] = static_cast<uint8_t>(i * 37);
        return values;
    }();
    return atlas;
}

// A device with a 64 x 64 back buffer on a window of its own, and one strip's buffers.
class Target {
public:
    static std::unique_ptr<Target> Open(IDirect3D8* d3d, int clientWidth, int clientHeight) {
        std::unique_ptr<Target> target(new Target);
        if (!target->Create(d3d, clientWidth, clientHeight)) return nullptr;
        return target;
    }

    ~Target() {
        if (vertices_) vertices_->Release();
        if (indices_) indices_->Release();
        if (device_) {
            EXPECT_EQ(device_->Release(), 0u);
        }
        DestroyWindow(window_);
    }

    headless::Image Present(const Frame& frame) {
        device_->BeginScene();
        for (const Call& call : frame) Issue(call);
        device_->EndScene();
        device_->Present(nullptr, nullptr, nullptr, nullptr);
        headless::Image image;
        EXPECT_TRUE(headless::ReadFrame(&image));
        return image;
    }

private:
    Target() = default;

    bool Create(IDirect3D8* d3d, int clientWidth, int clientHeight) {
        window_ = headless::CreatePlainWindow("Repeated Frame", 0, 0, clientWidth, clientHeight);
        D3DPRESENT_PARAMETERS pp = headless::WindowedParameters(window_);
        pp.BackBufferWidth = pp.BackBufferHeight = kBackBuffer;
        // Kept out of the output: the device says at every creation that the setting chose it.
        ::testing::internal::CaptureStderr();
        HRESULT created = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                            D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_);
        ::testing::internal::GetCapturedStderr();
        if (created != D3D_OK) return false;
        if (device_->CreateVertexBuffer(kStripVertices * sizeof(Vertex), 0, kFvf,
                                        D3DPOOL_DEFAULT, &vertices_) != D3D_OK ||
            device_->CreateIndexBuffer(kStripVertices * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                       &indices_) != D3D_OK)
            return false;
        BYTE* p = nullptr;
        if (indices_->Lock(0, 0, &p, 0) != D3D_OK) return false;
        for (int i = 0; i < kStripVertices; ++i) reinterpret_cast<uint16_t*>(p)[i] = uint16_t(i);
        indices_->Unlock();
        device_->SetStreamSource(0, vertices_, sizeof(Vertex));
        device_->SetVertexShader(kFvf);
        device_->SetIndices(indices_, 0);
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        return true;
    }

    void Issue(const Call& call) {
        switch (call.kind) {
            case Call::Kind::Clear:
                EXPECT_EQ(device_->Clear(0, nullptr, call.clearFlags, call.colour, call.z, 0),
                          D3D_OK);
                break;
            case Call::Kind::Strip: {
                device_->SetTransform(D3DTS_WORLD, &call.world);
                device_->SetTransform(D3DTS_PROJECTION, &call.projection);
                device_->SetRenderState(D3DRS_FILLMODE, call.fill);
                device_->SetRenderState(D3DRS_CULLMODE, call.cull);
                device_->SetRenderState(D3DRS_ZENABLE, call.depthTest ? D3DZB_TRUE : D3DZB_FALSE);
                BYTE* p = nullptr;
                ASSERT_EQ(vertices_->Lock(0, 0, &p, 0), D3D_OK);
                std::memcpy(p, call.vertices, sizeof call.vertices);
                vertices_->Unlock();
                EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, kStripVertices, 0,
                                                        kStripVertices - 2),
                          D3D_OK);
                break;
            }
            case Call::Kind::Text: {
                TextDraw text;
                text.atlas = Atlas().data();
                text.atlasWidth = kAtlasWidth;
                text.atlasHeight = kAtlasHeight;
                text.quads = call.quads.data();
                text.quadCount = static_cast<int>(call.quads.size());
                text.colour = call.colour;
                text.clip = call.clip;
                static_cast<d3d8::Device*>(device_)->backend().DrawText(text);
                break;
            }
        }
    }

    HWND window_ = nullptr;
    IDirect3DDevice8* device_ = nullptr;
    IDirect3DVertexBuffer8* vertices_ = nullptr;
    IDirect3DIndexBuffer8* indices_ = nullptr;
};

class RepeatedFrameTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        forced_ = std::make_unique<devices::Forced>(GetParam());
        headless::Install();
        d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
    }

    void TearDown() override {
        if (d3d_) {
            EXPECT_EQ(d3d_->Release(), 0u);
        }
        seam::LiveObjects live = headless::Live();
        EXPECT_EQ(live.devices + live.direct3d + live.vertexBuffers + live.indexBuffers, 0);
        headless::EndProcess();
    }

    // The frame as a brand-new device on a brand-new window of that client size shows it.
    headless::Image OnNewDevice(const Frame& frame, int clientWidth, int clientHeight) {
        std::unique_ptr<Target> target = Target::Open(d3d_, clientWidth, clientHeight);
        if (!target) {
            ADD_FAILURE() << "no device";
            return {};
        }
        return target->Present(frame);
    }

    std::unique_ptr<devices::Forced> forced_;
    IDirect3D8* d3d_ = nullptr;
};

TEST_P(RepeatedFrameTest, IsDrawnAgainWhenTheWindowNoLongerHoldsTheLastFrame) {
    const Frame frame = {Clear(kClearAll, kBlack, 1.0f), Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kRed),
                         Text(4, 4, 12, 0xFFFFFFFF)};
    Frame differing = frame;
    differing.back().colour = 0xFF00FF00;
    struct Case {
        const char* what;
        int width, height;  // the client area's at first
        std::function<void()> change;
        const Frame& next;
    };
    const Case cases[] = {
        {"stretched onto a resized window", kBackBuffer, kBackBuffer,
         [] { headless::ResizeClient(96, 40); }, frame},
        {"the window back at the back buffer's size", 96, 40,
         [] { headless::ResizeClient(kBackBuffer, kBackBuffer); }, frame},
        {"the window's pixels lost in place", kBackBuffer, kBackBuffer,
         [] { headless::LoseWindowPixels(); }, frame},
        {"the window's pixels lost in place, then a frame that differs at its end", kBackBuffer,
         kBackBuffer, [] { headless::LoseWindowPixels(); }, differing},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Target> target = Target::Open(d3d_, c.width, c.height);
        ASSERT_TRUE(target) << c.what;
        target->Present(frame);
        c.change();
        headless::Image image = target->Present(c.next);
        const host::Size client = headless::MainWindow()->ClientSize();
        target.reset();
        EXPECT_TRUE(pixels::SameImage(image, OnNewDevice(c.next, client.width, client.height),
                                      pixels::kExact, c.what));
    }
}

TEST_P(RepeatedFrameTest, IsDrawnAgainWhenTheLastFrameBuiltOnTheOneBefore) {
    const Frame start = {Clear(kClearAll, kBlack, 0.25f)};
    // Half-transparent white text over black, blended once per frame drawn.
    const D3DCOLOR kHalfWhite = 0x80FFFFFF;
    struct Case {
        const char* what;
        Frame repeated;  // after start, twice
        int x, y;
        D3DCOLOR first, second;  // what the place shows after each
    };
    const Case cases[] = {
        {"it cleared only the depth", {Clear(D3DCLEAR_ZBUFFER, 0, 1.0f), Text(4, 4, 8, kHalfWhite)},
         6, 4, 0xFF808080, 0xFFC0C0C0},
        {"it cleared nothing", {Text(4, 4, 8, kHalfWhite)}, 6, 4, 0xFF808080, 0xFFC0C0C0},
        // Hidden behind the depth the start left, then in front of the depth it left itself.
        {"it cleared only the colour",
         {Clear(D3DCLEAR_TARGET, kBlack, 1.0f), Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kBlue),
          Clear(D3DCLEAR_ZBUFFER, 0, 1.0f)},
         32, 32, kBlack, kBlue},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Target> target = Target::Open(d3d_, kBackBuffer, kBackBuffer);
        ASSERT_TRUE(target) << c.what;
        target->Present(start);
        EXPECT_EQ(pixels::Argb(target->Present(c.repeated).At(c.x, c.y)), pixels::Argb(c.first))
            << c.what;
        EXPECT_EQ(pixels::Argb(target->Present(c.repeated).At(c.x, c.y)), pixels::Argb(c.second))
            << c.what << ", the same again";
    }
}

TEST_P(RepeatedFrameTest, AStripDrawnTheSameBeforeIsDrawnAnewWhenAnyOfItsTermsChanges) {
    const Frame start = {Clear(kClearAll, kBlack, 1.0f), Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kRed)};
    struct Case {
        const char* what;
        std::function<void(Frame*)> change;
    };
    auto strip = [](Frame* frame) -> Call& { return frame->at(1); };
    const Case cases[] = {
        {"moved by its world matrix",
         [&](Frame* f) { D3DXMatrixTranslation(&strip(f).world, 0.25f, 0.0f, 0.0f); }},
        {"seen through another projection",
         [&](Frame* f) { D3DXMatrixScaling(&strip(f).projection, 0.5f, 1.0f, 1.0f); }},
        {"in wireframe", [&](Frame* f) { strip(f).fill = D3DFILL_WIREFRAME; }},
        {"culled", [&](Frame* f) { strip(f).cull = D3DCULL_CW; }},
        {"without the depth test", [&](Frame* f) { strip(f).depthTest = false; }},
        {"with one vertex moved", [&](Frame* f) { strip(f).vertices[1].x = 0.9f; }},
        {"with one vertex recoloured", [&](Frame* f) { strip(f).vertices[2].diffuse = kBlue; }},
        {"behind the depth cleared", [&](Frame* f) { f->at(0).z = 0.25f; }},
        {"behind another strip",
         [&](Frame* f) { f->insert(f->begin() + 1, Quad(-1.0f, -0.2f, 1.0f, 0.2f, 0.25f, kBlue)); }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Target> target = Target::Open(d3d_, kBackBuffer, kBackBuffer);
        ASSERT_TRUE(target) << c.what;
        for (int i = 0; i < 3; ++i) target->Present(start);
        Frame changed = start;
        c.change(&changed);
        headless::Image image = target->Present(changed);
        target.reset();
        EXPECT_TRUE(pixels::SameImage(image, OnNewDevice(changed, kBackBuffer, kBackBuffer),
                                      pixels::kExact, c.what));
    }
}

int64_t Area(const std::vector<host::Rect>& rects) {
    int64_t area = 0;
    for (const host::Rect& r : rects) area += int64_t(r.right - r.left) * (r.bottom - r.top);
    return area;
}

std::string Describe(const host::Rect& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

bool Inside(const host::Rect& r, const host::Rect& bound) {
    return r.left >= bound.left && r.top >= bound.top && r.right <= bound.right &&
           r.bottom <= bound.bottom;
}

// Why the rectangles sent to the window are not what a change needed; empty when they are
// right: each inside the bound, and something sent when something changed.
std::string MisSent(const std::vector<host::Rect>& sent, const host::Rect* bound) {
    if (!bound) return sent.empty() ? "" : Describe(sent[0]) + " sent, nothing changed";
    if (sent.empty()) return "nothing sent";
    for (const host::Rect& r : sent) {
        if (!Inside(r, *bound)) return Describe(r) + " sent, beyond " + Describe(*bound);
    }
    return "";
}

// The back-buffer pixels of a square of clip space, with a margin for the pixels a line may
// round to either way.
host::Rect PixelsOf(float x0, float y0, float x1, float y1, int width, int height) {
    auto column = [&](float x) { return (x + 1.0f) * 0.5f * width; };
    auto row = [&](float y) { return (1.0f - y) * 0.5f * height; };
    return {int(column(x0)) - 2, int(row(y1)) - 2, int(column(x1)) + 3, int(row(y0)) + 3};
}

// What the software device sends the window; OpenGL presents by swapping the whole frame.
class SentRectanglesTest : public RepeatedFrameTest {};

TEST_P(SentRectanglesTest, SendsTheWindowOnlyWhatChanged) {
    Call line = Text(0, 0, 0, 0xFFFFFFFF);  // three glyphs along a row, as a counter's digits
    line.quads = {{10, 20, 5, 4, 0, 0}, {16, 20, 5, 4, 5, 0}, {22, 20, 5, 4, 10, 0}};
    Call otherDigit = line;
    otherDigit.quads.back() = {22, 20, 6, 3, 2, 1};
    const Frame frame = {Clear(kClearAll, kBlack, 1.0f), Quad(-0.1f, -0.1f, 0.1f, 0.1f, 0.5f, kRed),
                         Quad(-0.9f, -0.9f, 0.9f, 0.9f, 0.7f, kBlue), line};
    Frame digitChanged = frame;
    digitChanged[3] = otherDigit;
    Frame moved = frame;
    moved[1] = Quad(-0.05f, -0.1f, 0.15f, 0.1f, 0.5f, kRed);
    Frame otherClear = frame;
    otherClear[0].colour = 0xFF202020;
    const host::Rect digit{22, 20, 28, 24};
    const host::Rect stretchedDigit{22 * 2 - 1, 20 * 3 / 2 - 1, 28 * 2 + 1, 24 * 3 / 2 + 1};
    const host::Rect square = PixelsOf(-0.1f, -0.1f, 0.15f, 0.1f, kBackBuffer, kBackBuffer);
    const host::Rect whole{0, 0, kBackBuffer, kBackBuffer};
    struct Case {
        const char* what;
        int width, height;  // the client area's
        const Frame& next;  // after frame
        std::function<void()> change;  // between the two
        const host::Rect* bound;  // what may be sent; null: nothing
    };
    const Case cases[] = {
        {"the same frame again", kBackBuffer, kBackBuffer, frame, [] {}, nullptr},
        {"the last glyph of a text changed", kBackBuffer, kBackBuffer, digitChanged, [] {}, &digit},
        {"a square moved", kBackBuffer, kBackBuffer, moved, [] {}, &square},
        {"another clear colour", kBackBuffer, kBackBuffer, otherClear, [] {}, &whole},
        {"the same frame, the window exposed", kBackBuffer, kBackBuffer, frame,
         [] { headless::ExposeWindow(); }, &whole},
        {"the same frame stretched", 2 * kBackBuffer, 3 * kBackBuffer / 2, frame, [] {}, nullptr},
        {"the last glyph of a text changed, stretched", 2 * kBackBuffer, 3 * kBackBuffer / 2,
         digitChanged, [] {}, &stretchedDigit},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Target> target = Target::Open(d3d_, c.width, c.height);
        ASSERT_TRUE(target) << c.what;
        target->Present(frame);
        EXPECT_EQ(Area(headless::LastShownRects()), int64_t(c.width) * c.height)
            << c.what << ": the first frame is sent whole";
        c.change();
        headless::Image image = target->Present(c.next);
        EXPECT_EQ(MisSent(headless::LastShownRects(), c.bound), "") << c.what;
        target.reset();
        EXPECT_TRUE(pixels::SameImage(image, OnNewDevice(c.next, c.width, c.height),
                                      pixels::kExact, c.what));
    }
}

INSTANTIATE_TEST_SUITE_P(Software, SentRectanglesTest, ::testing::Values("software"),
                         [](const ::testing::TestParamInfo<const char*>& device) {
                             return std::string(device.param);
                         });

// What the software device transforms and sets up to draw a frame that repeats the last one
// but for a few calls: only the strips that moved, their vertices and, drawn as wireframes,
// their lines. A strip drawn again where another one changed, or recoloured in place, is drawn
// from what it kept from the last frame.
class KeptVerticesTest : public RepeatedFrameTest {};

TEST_P(KeptVerticesTest, AFrameTransformsOnlyTheStripsThatMoved) {
    const Frame filled = {Clear(kClearAll, kBlack, 1.0f),
                          Quad(-0.5f, -0.5f, 0.0f, 0.0f, 0.5f, kRed),
                          Quad(-0.25f, -0.25f, 0.25f, 0.25f, 0.7f, kBlue)};
    const Frame wireframe = [&] {
        Frame frame = filled;
        for (Call& call : frame) call.fill = D3DFILL_WIREFRAME;
        return frame;
    }();
    // Between neighbours and between vertices two apart.
    const uint64_t kStripEdges = 2 * kStripVertices - 3;
    auto recolour = [](Call* strip) {
        for (Vertex& v : strip->vertices) v.diffuse = 0xFF00FF00;
    };
    auto move = [](Call* strip) { D3DXMatrixTranslation(&strip->world, 0.1f, 0.05f, 0.0f); };
    struct Case {
        const char* what;
        std::function<void(Frame*)> change;
        int moved;  // strips
    };
    const Case cases[] = {
        {"the same frame", [](Frame*) {}, 0},
        {"the strip beneath another moved", [&](Frame* f) { move(&f->at(1)); }, 1},
        {"the strip above another moved", [&](Frame* f) { move(&f->at(2)); }, 1},
        {"a strip recoloured", [&](Frame* f) { recolour(&f->at(1)); }, 0},
        {"a strip's one vertex recoloured",
         [&](Frame* f) { f->at(2).vertices[3].diffuse = 0xFF00FF00; }, 0},
        {"a strip recoloured and moved",
         [&](Frame* f) {
             recolour(&f->at(1));
             move(&f->at(1));
         },
         1},
        {"a strip recoloured, another moved",
         [&](Frame* f) {
             recolour(&f->at(2));
             move(&f->at(1));
         },
         1},
        {"a strip recoloured and one vertex moved",
         [&](Frame* f) {
             recolour(&f->at(1));
             f->at(1).vertices[0].x = -0.6f;
         },
         1},
    };
    for (const Frame* frame : {&filled, &wireframe}) {
        const bool lines = frame == &wireframe;
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (lines ? ", in wireframe" : "");
            const Frame next = [&] {
                Frame changed = *frame;
                c.change(&changed);
                return changed;
            }();
            std::unique_ptr<Target> target = Target::Open(d3d_, kBackBuffer, kBackBuffer);
            ASSERT_TRUE(target) << what;
            target->Present(*frame);
            target->Present(*frame);
            // Kept from then on: the changed frame's vertices drawn the same again.
            std::vector<headless::Image> images;
            for (const Frame* drawn : {&next, frame}) {
                const std::string which = drawn == frame ? what + ", then the first again" : what;
                const seam::SoftDrawn before = seam::g_softDrawn;
                images.push_back(target->Present(*drawn));
                const seam::SoftDrawn& now = seam::g_softDrawn;
                EXPECT_EQ(now.verticesTransformed - before.verticesTransformed,
                          uint64_t(c.moved * kStripVertices))
                    << which;
                EXPECT_EQ(now.linesSetUp - before.linesSetUp, lines ? c.moved * kStripEdges : 0)
                    << which;
            }
            target.reset();
            EXPECT_TRUE(pixels::SameImage(images[0], OnNewDevice(next, kBackBuffer, kBackBuffer),
                                          pixels::kExact, what));
            EXPECT_TRUE(pixels::SameImage(images[1], OnNewDevice(*frame, kBackBuffer, kBackBuffer),
                                          pixels::kExact, what + ", then the first again"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Software, KeptVerticesTest, ::testing::Values("software"),
                         [](const ::testing::TestParamInfo<const char*>& device) {
                             return std::string(device.param);
                         });

// The whole program with the cursor at rest: while the overlay's count stays, nothing is sent;
// when it changes, only its digits.
TEST(RepeatedProgramFrame, SendsOnlyTheCountersDigits) {
    devices::Forced software("software");
    const int kFrames = 6, kNewSecond = 5;
    std::vector<headless::Image> frames;
    std::vector<std::vector<host::Rect>> sent;
    headless::Script script;
    script.beforePump = [&](int pump) {
        if (pump == 1) {
            headless::SetTickCount(5000);
            headless::MoveCursor(400, 400);  // over the small sphere, in the window's middle
        }
    };
    script.afterPresent = [&](int frame) {
        headless::Image image;
        EXPECT_TRUE(headless::ReadFrame(&image));
        frames.push_back(image);
        sent.push_back(headless::LastShownRects());
        if (frame + 1 == kNewSecond) headless::SetTickCount(6001);
        if (frame == kFrames) headless::RequestClose();
    };
    headless::Run run = headless::RunWinMain(script);
    ASSERT_EQ(run.device, "software");
    ASSERT_GE(frames.size(), size_t(kFrames));
    for (int frame = 2; frame < kNewSecond; ++frame)
        EXPECT_EQ(MisSent(sent[frame - 1], nullptr), "") << "frame " << frame;
    // Around the pixels that changed, by a glyph's blank margin at most.
    const headless::Image& before = frames[kNewSecond - 2];
    const headless::Image& after = frames[kNewSecond - 1];
    host::Rect changed{after.width, after.height, 0, 0};
    for (int y = 0; y < after.height; ++y) {
        for (int x = 0; x < after.width; ++x) {
            if (before.At(x, y) == after.At(x, y)) continue;
            changed = {std::min(changed.left, x), std::min(changed.top, y),
                       std::max(changed.right, x + 1), std::max(changed.bottom, y + 1)};
        }
    }
    ASSERT_LT(changed.left, changed.right) << "the count did not change";
    EXPECT_GE(changed.top, 12) << "only the second line's count changes";
    const int kMargin = 3;
    const host::Rect bound{changed.left - kMargin, changed.top - kMargin, changed.right + kMargin,
                           changed.bottom + kMargin};
    EXPECT_EQ(MisSent(sent[kNewSecond - 1], &bound), "");
}

// Frames made at random: new ones, exact repeats of the last, the last one with a few of its
// calls changed (as a moving marker or a counter's digits change), and the last one's
// beginning alone or followed by other calls. Each frame first clears the colour and the
// depth, so what it shows depends on its calls alone.
class FrameMaker {
public:
    explicit FrameMaker(uint32_t seed) : random_(seed) {}

    enum class Kind { New, Repeat, Edited, EndsSooner, DiffersPartWay };

    Frame Next(const Frame& last, Kind* kind) {
        float roll = Uniform(0, 1);
        const size_t lead = last.empty() ? 0 : LeadingClears(last);
        if (!last.empty() && roll < 0.3f) {
            *kind = Kind::Repeat;
            return last;
        }
        if (last.size() > lead && roll < 0.55f) {
            *kind = Kind::Edited;
            Frame frame = last;
            for (int edits = Int(1, 2); edits > 0; --edits)
                Edit(&frame[size_t(Int(int(lead), int(last.size()) - 1))]);
            return frame;
        }
        if (last.size() > lead && roll < 0.7f) {
            Frame frame(last.begin(), last.begin() + Int(int(lead), int(last.size()) - 1));
            *kind = Chance(0.5f) ? Kind::EndsSooner : Kind::DiffersPartWay;
            if (*kind == Kind::DiffersPartWay) AddCalls(Int(1, 3), &frame);
            return frame;
        }
        *kind = Kind::New;
        Frame frame;
        const D3DCOLOR colour = Colour();
        const float z = Uniform(0.5f, 1.0f);
        if (Chance(0.75f)) {
            frame.push_back(Clear(kClearAll, colour, z));
        } else {
            // Both cleared, but not by the first call.
            frame = {Clear(D3DCLEAR_TARGET, colour, 1.0f), Clear(D3DCLEAR_ZBUFFER, 0, z)};
            if (Chance(0.5f)) std::swap(frame[0], frame[1]);
        }
        AddCalls(Int(0, 6), &frame);
        return frame;
    }

    bool Chance(float p) { return Uniform(0, 1) < p; }
    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

private:
    static size_t LeadingClears(const Frame& frame) {
        return frame[0].clearFlags == kClearAll ? 1 : 2;
    }

    void AddCalls(int count, Frame* frame) {
        for (int i = 0; i < count; ++i) {
            float roll = Uniform(0, 1);
            if (roll < 0.6f) {
                frame->push_back(Strip());
            } else if (roll < 0.9f) {
                frame->push_back(RandomText());
            } else {
                const DWORD flags[] = {D3DCLEAR_TARGET, D3DCLEAR_ZBUFFER, kClearAll};
                const DWORD which = flags[Int(0, 2)];
                const D3DCOLOR colour = Colour();
                frame->push_back(Clear(which, colour, Uniform(0, 1)));
            }
        }
    }

    // A small change of one call: a strip moved a little or recoloured, a text's last glyph
    // changed or one more added, a clear of another colour; or another call altogether.
    void Edit(Call* call) {
        if (Chance(0.25f)) {
            Frame other;
            AddCalls(1, &other);
            *call = other[0];
            return;
        }
        switch (call->kind) {
            case Call::Kind::Strip:
                if (Chance(0.6f)) {
                    call->world(3, 0) += Uniform(-0.05f, 0.05f);
                    call->world(3, 1) += Uniform(-0.05f, 0.05f);
                } else {
                    const D3DCOLOR colour = Colour();
                    for (Vertex& v : call->vertices) v.diffuse = colour;
                }
                break;
            case Call::Kind::Text:
                if (Chance(0.6f)) {
                    call->quads.back() = Glyph(call->quads.back().x, call->quads.back().y);
                } else {
                    call->quads.push_back(NextGlyph(call->quads.back()));
                }
                break;
            case Call::Kind::Clear:
                call->colour = Colour();
                break;
        }
    }

    Call Strip() {
        Call call;
        call.kind = Call::Kind::Strip;
        // Turned, sheared and scaled in the screen's plane, then moved across it. Half of the
        // strips are small enough to stay clear of every clip plane, as this program's spheres.
        const bool inside = Chance(0.5f);
        const float scale = inside ? 0.3f : 1.5f, move = inside ? 0.2f : 0.5f;
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column)
                call.world(row, column) = Uniform(-scale, scale);
        }
        call.world(3, 0) = Uniform(-move, move);
        call.world(3, 1) = Uniform(-move, move);
        if (Chance(0.3f)) {
            D3DXMATRIX away, perspective;
            D3DXMatrixTranslation(&away, 0, 0, 2.0f);
            D3DXMatrixPerspectiveFovLH(&perspective, D3DX_PI / 3, 1.0f, 1.0f, 4.0f);
            call.projection = away * perspective;
        }
        const DWORD fills[] = {D3DFILL_POINT, D3DFILL_WIREFRAME, D3DFILL_SOLID};
        const DWORD culls[] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
        call.fill = fills[Int(0, 2)];
        call.cull = culls[Int(0, 2)];
        call.depthTest = Chance(0.5f);
        for (Vertex& v : call.vertices) {
            v = {Uniform(-1.3f, 1.3f), Uniform(-1.3f, 1.3f),
                 inside ? Uniform(0.05f, 0.95f) : Uniform(-0.1f, 1.1f), Colour()};
        }
        return call;
    }

    // Glyphs side by side along a line, neighbours overlapping by a pixel at times.
    Call RandomText() {
        Call call;
        call.kind = Call::Kind::Text;
        call.colour = Colour();
        call.quads = {Glyph(Int(-8, kBackBuffer), Int(-4, kBackBuffer))};
        for (int more = Int(0, 2); more > 0; --more) call.quads.push_back(NextGlyph(call.quads.back()));
        int left = Int(0, kBackBuffer - 1), top = Int(0, kBackBuffer - 1);
        call.clip = {left, top, Int(left + 1, kBackBuffer), Int(top + 1, kBackBuffer)};
        if (Chance(0.5f)) call.clip = {0, 0, kBackBuffer, kBackBuffer};  // as the overlay's
        return call;
    }

    TextDraw::Quad Glyph(int x, int y) {
        return {x, y, Int(1, kAtlasWidth), Int(1, kAtlasHeight), Int(-2, kAtlasWidth - 1),
                Int(-1, kAtlasHeight - 1)};
    }

    TextDraw::Quad NextGlyph(const TextDraw::Quad& last) {
        return Glyph(last.x + last.width + Int(-1, 1), last.y);
    }

    D3DCOLOR Colour() { return static_cast<D3DCOLOR>(random_()); }
    float Uniform(float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random_);
    }

    std::mt19937 random_;
};

const char* Describe(FrameMaker::Kind kind) {
    switch (kind) {
        case FrameMaker::Kind::New: return "new";
        case FrameMaker::Kind::Repeat: return "the last one again";
        case FrameMaker::Kind::Edited: return "the last one with calls changed";
        case FrameMaker::Kind::EndsSooner: return "the last one's beginning only";
        case FrameMaker::Kind::DiffersPartWay: return "the last one's beginning, then others";
    }
    return "";
}

const char kSeedVariable[] = "MOUSEPICKING_TEST_SEED";

// The long run's seed: the variable's when it is set, to replay a failed run or try others.
bool RunSeed(uint32_t* seed) {
    const char* value = std::getenv(kSeedVariable);
    if (!value || !*value) {
        *seed = 20240611;
        return true;
    }
    char* end = nullptr;
    const unsigned long long number = std::strtoull(value, &end, 0);
    *seed = static_cast<uint32_t>(number);
    return *end == '\0' && *value != '-' && number == *seed;
}

// What the window shows after each present, whatever it was sent, is what brand-new devices
// show: across resizes, lost memory and exposes.
TEST_P(RepeatedFrameTest, ALongRunShowsWhatBrandNewDevicesShowFrameByFrame) {
    uint32_t seed = 0;
    ASSERT_TRUE(RunSeed(&seed)) << kSeedVariable << "=" << std::getenv(kSeedVariable)
                                << " is not a 32-bit number";
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", replayed by " << kSeedVariable
                                      << "=" << seed);
    // OpenGL on Mesa's CPU rasteriser takes some 30 times as long per frame, and sends no
    // rectangles of its own.
    const bool software = std::string(GetParam()) == "software";
    const int kFrames = software ? 1500 : 400;
    FrameMaker maker(seed);
    std::unique_ptr<Target> target = Target::Open(d3d_, kBackBuffer, kBackBuffer);
    ASSERT_TRUE(target);
    int width = kBackBuffer, height = kBackBuffer;
    Frame frame;
    int repeatsInPlace = 0, repeatsStretched = 0, losses = 0, exposes = 0;
    int partInPlace = 0, partStretched = 0;  // presents that sent less than the whole window
    for (int n = 1; n <= kFrames; ++n) {
        if (maker.Chance(0.25f)) {
            bool backBufferSize = maker.Chance(0.5f);
            width = backBufferSize ? kBackBuffer : maker.Int(0, 140);
            height = backBufferSize ? kBackBuffer : maker.Int(0, 140);
            headless::ResizeClient(width, height);
        }
        bool lose = maker.Chance(0.05f);
        if (lose) headless::LoseWindowPixels();
        bool expose = maker.Chance(0.05f);
        if (expose) headless::ExposeWindow();
        FrameMaker::Kind kind;
        frame = maker.Next(frame, &kind);
        bool inPlace = width == kBackBuffer && height == kBackBuffer;
        if (kind == FrameMaker::Kind::Repeat) ++(inPlace ? repeatsInPlace : repeatsStretched);
        losses += lose && inPlace;
        exposes += expose;
        headless::Image image = target->Present(frame);
        if (Area(headless::LastShownRects()) < int64_t(width) * height)
            ++(inPlace ? partInPlace : partStretched);
        ASSERT_TRUE(pixels::SameImage(image, OnNewDevice(frame, width, height)))
            << "frame " << n << " (" << Describe(kind) << ", "
            << frame.size() << " calls, client " << width << "x" << height
            << (lose ? ", pixels lost" : "") << (expose ? ", exposed" : "") << ")";
    }
    EXPECT_GT(repeatsInPlace, 0);
    EXPECT_GT(repeatsStretched, 0);
    EXPECT_GT(losses, 0);
    EXPECT_GT(exposes, 0);
    if (software) {
        EXPECT_GT(partInPlace, 0);
        EXPECT_GT(partStretched, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(EachDevice, RepeatedFrameTest, ::testing::ValuesIn(devices::kAll),
                         [](const ::testing::TestParamInfo<const char*>& device) {
                             return std::string(device.param);
                         });

}  // namespace
