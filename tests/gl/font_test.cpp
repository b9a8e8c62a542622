// The font object on the device the run names (OpenGL on Mesa, or the software device),
// without a display: text drawn into the scene and read back.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "d3d8/d3d8.h"
#include "d3dx8/d3dx8font.h"
#include "testing.h"
#include "tests/support/pixels.h"
#include "tests/support/scene.h"

namespace {

// The overlay's colours.
const D3DCOLOR kClear = scene::Opaque(scene::kClear);
const D3DCOLOR kTextColour = scene::Opaque(scene::kText);
const D3DCOLOR kBlue = 0xFF0000FF;
const int kWidth = 200;
const int kHeight = 64;

using pixels::Rgb;

// Builds a fresh LOGFONT on each call, so a test can change single fields, as the weight and
// italic test does. Heights here follow the LOGFONT sign rule: a positive one is the whole cell, a
// negative one the character height.
LOGFONT OverlayFont(LONG height = 16, BYTE quality = ANTIALIASED_QUALITY) {
    LOGFONT font = {height, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, quality, DEFAULT_PITCH | FF_DONTCARE, "Arial"};
    return font;
}

// The right and bottom edges are exclusive, as for any RECT. A rectangle whose left equals its
// right therefore holds no pixel, which the empty clipping case relies on.
bool Inside(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// What a frame holding only the text inside `kept` looks like: the image there, the clear
// colour around it.
headless::Image ClearedOutside(const headless::Image& image, const RECT& kept) {
    // Starting from a full frame of the clear colour means each pixel outside `kept` is expected
    // to be untouched, not merely ignored.
    headless::Image cleared = pixels::Filled(image.width, image.height, kClear);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (Inside(kept, x, y)) cleared.pixels[y * image.width + x] = image.At(x, y);
    return cleared;
}

// The member order and sizes must match kFvf, which puts the position first and the diffuse colour
// after it. The struct's size is also the stride given to SetStreamSource.
struct Vertex {
    float x, y, z;
    D3DCOLOR diffuse;
};
const DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Holds one device for each test. Draw renders and reads back a whole frame in one call; tests
// that need other call orders use the device directly and finish with Present. DrawFullFrameQuad
// must run between BeginScene and EndScene, as the tests call it.
class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Install();
        HWND window = headless::CreatePlainWindow("Font Test", 0, 0, kWidth, kHeight);
        d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp = headless::WindowedParameters(window);
        ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_),
                  D3D_OK);
        // With lighting on, which is the Direct3D 8 default, the vertices would need normals. Off,
        // their diffuse colour is used directly, and the stage settings below pass it through
        // without a texture, so a quad gives exactly the colour asked for.
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    }

    void TearDown() override {
        // The buffers are released before the device so that the device's count can reach zero in
        // the check below. The null tests matter because most tests draw no quad, and SetUp may
        // have stopped early.
        if (quad_) quad_->Release();
        if (quadIndices_) quadIndices_->Release();
        if (device_) {
            EXPECT_EQ(device_->Release(), 0u);
        }
        if (d3d_) {
            EXPECT_EQ(d3d_->Release(), 0u);
        }
        EXPECT_EQ(headless::Live().fonts, 0);
        headless::EndProcess();
    }

    // One frame: the scene cleared (and covered with one colour unless 0), then the text.
    headless::Image Draw(const char* text, RECT rect, D3DCOLOR colour, INT* height = nullptr,
                         const LOGFONT& font = OverlayFont(), D3DCOLOR scene = 0) {
        // A failed creation is only an EXPECT, so the function goes on. The null start and the
        // later tests of `object` let the frame still be presented and returned.
        ID3DXFont* object = nullptr;
        EXPECT_EQ(D3DXCreateFontIndirect(device_, &font, &object), D3D_OK);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        device_->BeginScene();
        if (scene) DrawFullFrameQuad(scene);
        // A count of -1 means the text runs to its terminating zero. `rect` is this function's own
        // copy, so the caller's rectangle cannot change.
        INT drawn = object ? object->DrawTextA(text, -1, &rect, DT_LEFT | DT_TOP, colour) : 0;
        if (height) *height = drawn;
        device_->EndScene();
        if (object) {
            // Zero shows that nothing else, the device included, kept a reference to the font
            // after drawing.
            EXPECT_EQ(object->Release(), 0u);
        }
        return Present();
    }

    headless::Image Present() {
        device_->Present(nullptr, nullptr, nullptr, nullptr);
        headless::Image image;
        EXPECT_TRUE(headless::ReadFrame(&image));
        return image;
    }

    // A strip through the device's own path, over the whole frame.
    void DrawFullFrameQuad(D3DCOLOR colour) {
        // With the transforms left at their identity defaults, -1 to 1 spans the whole viewport.
        // The order is bottom left, bottom right, top left, top right, so the strip's two
        // triangles, 0 1 2 and 1 2 3, cover the frame.
        const Vertex vertices[4] = {{-1, -1, 0.5f, colour},
                                    {1, -1, 0.5f, colour},
                                    {-1, 1, 0.5f, colour},
                                    {1, 1, 0.5f, colour}};
        const uint16_t indices[4] = {0, 1, 2, 3};
        // The buffers are made on the first call and reused until TearDown. The indices are the
        // same for every quad and are written once; the vertices carry the colour and are
        // rewritten on each call.
        if (!quad_) {
            ASSERT_EQ(device_->CreateVertexBuffer(sizeof vertices, 0, kFvf, D3DPOOL_DEFAULT, &quad_),
                      D3D_OK);
            ASSERT_EQ(device_->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16,
                                                 D3DPOOL_DEFAULT, &quadIndices_),
                      D3D_OK);
            BYTE* p = nullptr;
            ASSERT_EQ(quadIndices_->Lock(0, 0, &p, 0), D3D_OK);
            std::memcpy(p, indices, sizeof indices);
            quadIndices_->Unlock();
        }
        BYTE* p = nullptr;
        ASSERT_EQ(quad_->Lock(0, 0, &p, 0), D3D_OK);
        std::memcpy(p, vertices, sizeof vertices);
        quad_->Unlock();
        // Only the stream, shader and indices are set again here. Render states are left alone on
        // purpose of the test that draws text first: blending or clipping left behind by the text
        // would show in the quad.
        device_->SetStreamSource(0, quad_, sizeof(Vertex));
        device_->SetVertexShader(kFvf);
        device_->SetIndices(quadIndices_, 0);
        // Four indices make two triangles in a strip, since each index after the second adds one.
        ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 4, 0, 2), D3D_OK);
    }

    // Partly covered edge pixels count as text too. This works only over the clear colour; the
    // blue scene of the blending test would count as text everywhere.
    static bool IsText(uint32_t pixel) { return Rgb(pixel) != Rgb(kClear); }

    static bool RowHasText(const headless::Image& image, int y) {
        for (int x = 0; x < image.width; ++x) {
            if (IsText(image.At(x, y))) return true;
        }
        return false;
    }

    // The fixture owns one reference through each of these pointers. A test that gives up its
    // reference must null the pointer, or TearDown would release it again.
    IDirect3D8* d3d_ = nullptr;
    IDirect3DDevice8* device_ = nullptr;
    IDirect3DVertexBuffer8* quad_ = nullptr;
    IDirect3DIndexBuffer8* quadIndices_ = nullptr;
};

TEST_F(FontTest, EachLineStartsOneCellHeightBelowThePrevious) {
    const RECT rect{4, 2, kWidth, kHeight};
    INT height = 0;
    headless::Image image = Draw("HxH\nHxH", rect, kTextColour, &height);
    EXPECT_EQ(height, 32) << "two lines of the 16-pixel cell";

    // Rows 2 to 33: two cells of 16 rows from the rectangle's top at 2.
    const RECT cells{rect.left, rect.top, kWidth, rect.top + 32};
    EXPECT_TRUE(pixels::SameImage(image, ClearedOutside(image, cells), pixels::kExactRgb,
                                  "outside the two cells"));
    const int cellWidth = kWidth - rect.left;
    // Both lines hold the same text, so rows 18 to 33 must repeat rows 2 to 17 exactly. Any error
    // in the line step or in the return to the left edge breaks the match.
    EXPECT_TRUE(pixels::SameImage(pixels::Crop(image, rect.left, rect.top + 16, cellWidth, 16),
                                  pixels::Crop(image, rect.left, rect.top, cellWidth, 16),
                                  pixels::kExact, "the second line against the first"));
    bool fullyCovered = false;
    for (uint32_t pixel : image.pixels) fullyCovered |= Rgb(pixel) == Rgb(kTextColour);
    // Two blank cells would also pass the comparisons above, so the middle row of the first cell
    // is checked for ink.
    EXPECT_TRUE(RowHasText(image, rect.top + 8)) << "the first cell holds the text";
    EXPECT_TRUE(fullyCovered) << "the stems are drawn in the text colour itself";
}

TEST_F(FontTest, PositiveHeightIsTheCellNegativeTheCharacter) {
    struct Case {
        LONG lfHeight;
        INT lineHeight;
    };
    // Liberation Sans Bold, like Arial: a cell of 2288 units to the 2048-unit em.
    const Case cases[] = {{16, 16}, {32, 32}, {-16, 18}, {-28, 31}};
    std::map<LONG, int> inkRows;  // the height of a capital
    for (const Case& c : cases) {
        INT height = 0;
        headless::Image image = Draw("H", RECT{0, 0, kWidth, kHeight}, kTextColour, &height,
                                     OverlayFont(c.lfHeight));
        // A negative height is the em, scaled by 2288/2048 to get the cell: 16 gives 17.875,
        // rounded to 18, and 28 gives 31.28, rounded to 31. A positive height comes back
        // unchanged.
        EXPECT_EQ(height, c.lineHeight) << c.lfHeight;
        for (int y = 0; y < kHeight; ++y) inkRows[c.lfHeight] += RowHasText(image, y);
        EXPECT_GT(inkRows[c.lfHeight], 0) << c.lfHeight;
        // A capital has no descender and so must leave some rows of its cell empty.
        EXPECT_LT(inkRows[c.lfHeight], c.lineHeight) << c.lfHeight;
    }
    EXPECT_GT(inkRows[-16], inkRows[16]) << "an em of 16 is larger than a cell of 16";
}

TEST_F(FontTest, WeightAndItalicChooseTheFace) {
    // Reduces a frame to one flag for each pixel, so that faces are compared by the shape they
    // cover and not by their shades.
    auto ink = [&](LONG weight, BYTE italic) {
        LOGFONT font = OverlayFont();
        font.lfWeight = weight;
        font.lfItalic = italic;
        headless::Image image = Draw("Frames Per Second", RECT{0, 0, kWidth, kHeight},
                                     kTextColour, nullptr, font);
        std::vector<bool> covered;
        for (uint32_t pixel : image.pixels) covered.push_back(IsText(pixel));
        return covered;
    };
    auto count = [](const std::vector<bool>& covered) {
        return std::count(covered.begin(), covered.end(), true);
    };
    std::vector<bool> bold = ink(FW_BOLD, 0), regular = ink(FW_NORMAL, 0);
    // Bold must cover over a tenth more pixels than regular, so a stray pixel or two cannot pass
    // for a heavier face.
    EXPECT_GT(count(bold), count(regular) * 11 / 10) << "bold strokes are wider";
    EXPECT_EQ(ink(FW_DONTCARE, 0), regular) << "no weight is the normal weight";
    EXPECT_NE(ink(FW_BOLD, 1), bold) << "italic is another face";
}

TEST_F(FontTest, TextIsClippedToTheRectangle) {
    const char* text = "Frames Per\nSecond: 60";
    struct Case {
        const char* what;
        RECT rect;
    };
    // Each rectangle is chosen to cut away some visible text. The third begins outside the frame,
    // so the text's origin is off screen, and the last has no width, so the whole frame must stay
    // clear.
    const Case cases[] = {
        {"narrower than the text", {10, 4, 50, kHeight}},
        {"shorter than the first line", {10, 4, kWidth, 12}},
        {"across the back buffer's corner", {-8, -6, 60, 20}},
        {"empty", {30, 10, 30, 40}},
    };
    // The reference rectangle reaches to 1000, far past the 200 by 64 frame, so only the frame's
    // own edges limit it.
    for (const Case& c : cases) {
        // The same text unclipped, from the same corner.
        headless::Image whole = Draw(text, RECT{c.rect.left, c.rect.top, 1000, 1000}, kTextColour);
        headless::Image clipped = Draw(text, c.rect, kTextColour);
        EXPECT_TRUE(
            pixels::SameImage(clipped, ClearedOutside(whole, c.rect), pixels::kExact, c.what));
        // Had the text fitted inside the rectangle, the comparison would hold without any
        // clipping, so each case must prove that ink lay outside.
        bool cutSomething = false;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                cutSomething |= !Inside(c.rect, x, y) && IsText(whole.At(x, y));
        EXPECT_TRUE(cutSomething) << c.what;
    }
}

TEST_F(FontTest, ColourAndItsAlphaBlendOverTheScene) {
    const RECT rect{0, 0, kWidth, kHeight};
    const char* text = "Press Escape";
    // This frame serves as a coverage mask for the ones below: blue pixels lie outside the text,
    // and pixels of exactly the text colour are fully covered.
    headless::Image opaque = Draw(text, rect, kTextColour, nullptr, OverlayFont(), kBlue);
    const pixels::Tolerance kBlendRounding{"the blend rounded either way", 1, false};
    // Full, about half and zero alpha. With zero the blend equals the scene, so the text must
    // leave no trace.
    for (D3DCOLOR colour : {0xFFBBBBFFu, 0x80FF2000u, 0x00FFFFFFu}) {
        headless::Image image = Draw(text, rect, colour, nullptr, OverlayFont(), kBlue);
        const int alpha = colour >> 24;
        uint32_t blended = 0;
        for (int shift : {16, 8, 0}) {
            const int source = (colour >> shift) & 0xFF, scene = (kBlue >> shift) & 0xFF;
            // Adding 127 before dividing by 255 rounds to the nearest level. For 0x80FF2000 over
            // blue, alpha is 128: red gives 128, green 16 and blue 127.
            blended |= uint32_t((source * alpha + scene * (255 - alpha) + 127) / 255) << shift;
        }
        // Expected: blue away from the text, and the blend where the opaque text covers a
        // whole pixel. The antialiased edges in between are left as drawn.
        headless::Image expected = image;
        int covered = 0;
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            if (Rgb(opaque.pixels[i]) == Rgb(kBlue)) {
                expected.pixels[i] = kBlue;
            } else if (Rgb(opaque.pixels[i]) == Rgb(kTextColour)) {
                expected.pixels[i] = blended;
                ++covered;
            }
        }
        EXPECT_TRUE(pixels::SameImage(image, expected, kBlendRounding,
                                      pixels::Hex(pixels::Argb(colour))));
        // Guards against a mask with hardly any fully covered pixels, where the blend itself would
        // go almost unchecked.
        EXPECT_GT(covered, 50) << pixels::Argb(colour);
    }
}

TEST_F(FontTest, AntialiasedQualityGivesGreyLevelsAndNonAntialiasedNone) {
    for (BYTE quality : {BYTE(ANTIALIASED_QUALITY), BYTE(NONANTIALIASED_QUALITY)}) {
        headless::Image image = Draw("Frames Per Second", RECT{0, 0, kWidth, kHeight},
                                     kTextColour, nullptr, OverlayFont(16, quality));
        std::set<Rgb> colours;
        // The set keeps each distinct colour once, so its size tells whether there are shades
        // between the scene and the text.
        for (uint32_t pixel : image.pixels) colours.insert(Rgb(pixel));
        EXPECT_TRUE(colours.count(Rgb(kTextColour))) << int(quality);
        if (quality == ANTIALIASED_QUALITY) {
            EXPECT_GT(colours.size(), 20u) << "edges between the scene and the text colour";
        } else {
            EXPECT_EQ(colours.size(), 2u) << "only the scene and the text colour";
        }
    }
}

TEST_F(FontTest, TextLeavesTheDeviceAsItFoundIt) {
    ID3DXFont* font = nullptr;
    LOGFONT description = OverlayFont();
    ASSERT_EQ(D3DXCreateFontIndirect(device_, &description, &font), D3D_OK);
    // Much smaller than the frame, so a clip left on after the text would cut the full-frame quad
    // and be seen.
    RECT rect{0, 0, 40, 20};
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    device_->BeginScene();
    // The test means something only if the text really was drawn, hence an assertion on the
    // returned height.
    ASSERT_GT(font->DrawTextA("Press Escape", -1, &rect, DT_LEFT | DT_TOP, kTextColour), 0);
    // Half transparent: any blending left on would mix it with the text and the clear colour.
    const D3DCOLOR kHalfRed = 0x80FF0000;
    DrawFullFrameQuad(kHalfRed);
    device_->EndScene();
    font->Release();
    EXPECT_TRUE(pixels::SameImage(Present(), pixels::Filled(kWidth, kHeight, kHalfRed),
                                  pixels::kExactRgb, "the strip after the text"));
    // The next frame's clear is not limited to the text's rectangle either.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    // The previous frame was red all over, so a clear still held to the 40 by 20 rectangle would
    // leave red around it.
    EXPECT_TRUE(pixels::SameImage(Present(), pixels::Filled(kWidth, kHeight, kClear),
                                  pixels::kExactRgb, "the next clear"));
}

TEST_F(FontTest, DrawingOutsideASceneOrWithOtherArgumentsDrawsNothing) {
    ID3DXFont* font = nullptr;
    LOGFONT description = OverlayFont();
    ASSERT_EQ(D3DXCreateFontIndirect(device_, &description, &font), D3D_OK);
    RECT rect{0, 0, kWidth, kHeight};
    // DT_LEFT and DT_TOP are both zero, so any set bit asks for another layout.
    const DWORD kCentred = 0x1;
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    EXPECT_EQ(font->DrawTextA("Press", -1, &rect, DT_LEFT | DT_TOP, kTextColour), 0)
        << "outside a scene";
    device_->BeginScene();
    EXPECT_EQ(font->DrawTextA("Press", -1, &rect, kCentred, kTextColour), 0) << "other flags";
    EXPECT_EQ(font->DrawTextA("Press", -1, nullptr, DT_LEFT | DT_TOP, kTextColour), 0);
    EXPECT_EQ(font->DrawTextA(nullptr, -1, &rect, DT_LEFT | DT_TOP, kTextColour), 0);
    EXPECT_EQ(font->DrawTextA("", -1, &rect, DT_LEFT | DT_TOP, kTextColour), 0);
    // This call succeeds and returns one line's height, but its colour has zero alpha. It
    // therefore leaves no mark, and the whole frame can still be compared with the clear colour
    // below.
    EXPECT_EQ(font->DrawTextA("Press\nEscape", 5, &rect, DT_LEFT | DT_TOP, 0), 16)
        << "a count stops the text before its line feed";
    device_->EndScene();
    font->Release();
    EXPECT_TRUE(pixels::SameImage(Present(), pixels::Filled(kWidth, kHeight, kClear),
                                  pixels::kExactRgb));
}

TEST_F(FontTest, FontHoldsItsDeviceUntilReleased) {
    ID3DXFont* font = nullptr;
    LOGFONT description = OverlayFont();
    ASSERT_EQ(D3DXCreateFontIndirect(device_, &description, &font), D3D_OK);
    EXPECT_EQ(headless::Live().fonts, 1);
    EXPECT_EQ(font->AddRef(), 2u);
    EXPECT_EQ(font->Release(), 1u);
    // One reference is left after the test's own is given up, and it belongs to the font.
    EXPECT_EQ(device_->Release(), 1u) << "the font holds the device";
    // Keeps TearDown from releasing a device that the font's release below destroys.
    device_ = nullptr;
    EXPECT_EQ(headless::Live().devices, 1);
    EXPECT_EQ(font->Release(), 0u);
    EXPECT_EQ(headless::Live().fonts, 0);
    EXPECT_EQ(headless::Live().devices, 0);
}

TEST_F(FontTest, AFontEveryFrameLeavesNothingLiveAndNoGrowth) {
    const RECT rect{0, 0, kWidth, kHeight};
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) Draw(" Frames Per Second: 60", rect, kTextColour);
    };
    // Warm-up frames let caches and buffers that are allocated once reach their size before the
    // first measurement.
    frames(50);
    size_t before = mallinfo2().uordblks;
    frames(500);
    size_t after = mallinfo2().uordblks;
    EXPECT_EQ(headless::Live().fonts, 0);
    // The allowance is about 8 bytes a frame over 500 frames, so even a small block lost in every
    // frame would exceed it.
    EXPECT_LE(after, before + 4096) << "bytes in use grew by " << after - before;
}

TEST_F(FontTest, WithoutAFaceCreationFailsAndSaysSoOnce) {
    // Set after SetUp, so the device already exists and only font creation meets the fault.
    headless::FaultsToInject().noFontFace = true;
    LOGFONT description = OverlayFont();
    ::testing::internal::CaptureStderr();
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A non-null start shows that the failing call itself clears the pointer. The value is
        // never dereferenced.
        ID3DXFont* font = reinterpret_cast<ID3DXFont*>(1);
        EXPECT_EQ(D3DXCreateFontIndirect(device_, &description, &font), D3DERR_NOTAVAILABLE);
        EXPECT_EQ(font, nullptr);
    }
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("no font face found for \"Arial\""), std::string::npos) << errors;
    // The first line feed must also be the last character, so three failures gave one line. Empty
    // output would pass this comparison too, since both sides would equal npos, which is why the
    // message is looked for first.
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "said once: " << errors;
    EXPECT_EQ(headless::Live().fonts, 0);
}

}  // namespace
