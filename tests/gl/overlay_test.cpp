// The frame-rate overlay in the whole program on the headless host: the calls of each frame
// and the text read back from the presented frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "d3dx8/d3dx8font.h"
#include "d3dx8/glyph_cache.h"
#include "overlay/frame_rate.h"
#include "testing.h"
#include "tests/support/pixels.h"
#include "tests/support/scene.h"

namespace {

using seam::Trace;

constexpr RECT kOverlay{0, 0, scene::kOverlaySize, scene::kOverlaySize};
const int kClient = scene::kClientSize;

// compare clamps the count to the text's length, so a text shorter than the prefix comes out
// unequal; nothing needs checking first.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Lines of the text that contain the words.
int CountLines(const std::string& text, const std::string& words) {
    // Counts lines, not occurrences: a line that holds the words twice adds one, and a last line
    // without a newline still counts.
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.find(words) != std::string::npos;
    return count;
}

bool IsFontObjectCall(const seam::Call& call) { return StartsWith(call.name, "ID3DXFont::"); }

// The overlay's calls inside each scene, one list per frame.
std::vector<Trace> OverlayCallsPerScene(const Trace& trace) {
    // The overlay's free functions, matched by exact name; the font object's methods are
    // recognised by their prefix through IsFontObjectCall. A GetTickCount made by anyone outside a
    // scene therefore fails the check below as well.
    const char* const kOverlayCalls[] = {"GetTickCount", "D3DXCreateFontIndirect", "wsprintfA"};
    std::vector<Trace> scenes;
    bool inScene = false;
    for (const seam::Call& call : trace) {
        if (call.name == "BeginScene") {
            inScene = true;
            // The list is made when the scene begins, so a scene without overlay calls still
            // yields an empty entry, and index i stays frame i + 1.
            scenes.emplace_back();
        } else if (call.name == "EndScene") {
            inScene = false;
        }
        const bool overlay = IsFontObjectCall(call) ||
                             std::find(std::begin(kOverlayCalls), std::end(kOverlayCalls),
                                       call.name) != std::end(kOverlayCalls);
        if (!overlay) continue;
        EXPECT_TRUE(inScene) << call << " outside a scene";
        // EXPECT_TRUE does not stop the loop. Without this condition a stray call before the first
        // scene would use back() on an empty vector, and one after EndScene would be credited to
        // the frame just finished.
        if (inScene) scenes.back().push_back(call);
    }
    return scenes;
}

// Text blends its colour with the background; the scene is drawn in plain colours.
bool IsText(uint32_t pixel) {
    // The top byte is dropped, so alpha plays no part in the comparison.
    const uint32_t rgb = pixel & 0xFFFFFF;
    // Built once, because this runs for every pixel of a frame.
    static const std::vector<uint32_t> kScene = scene::Colours();
    return rgb != scene::kClear && std::find(kScene.begin(), kScene.end(), rgb) == kScene.end();
}

// Runs of consecutive rows holding text, as (first row, last row).
std::vector<std::pair<int, int>> TextBands(const headless::Image& image) {
    // A band opens on the first text row after a row without text and grows while rows hold text.
    // Text on rows 3 to 12 and 19 to 28 gives {3, 12} and {19, 28}. The first text row always
    // pushes a band, so back() has something to extend.
    std::vector<std::pair<int, int>> bands;
    bool previousHadText = false;
    for (int y = 0; y < image.height; ++y) {
        bool hasText = false;
        for (int x = 0; x < image.width && !hasText; ++x) hasText = IsText(image.At(x, y));
        if (hasText && !previousHadText) bands.push_back({y, y});
        if (hasText) bands.back().second = y;
        previousHadText = hasText;
    }
    return bands;
}

// The overlay's text drawn straight with the font object on a frame like the program's.
headless::Image ReferenceFrame(const char* text) {
    // Builds a window and device of its own, apart from the program's. If the device cannot be
    // created the image stays as constructed, and the width check in ExpectSameOverlay is what
    // reports it.
    HWND window = headless::CreatePlainWindow("Reference", 0, 0, kClient, kClient);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = headless::WindowedParameters(window);
    IDirect3DDevice8* device = nullptr;
    headless::Image image;
    if (d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                          D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device) == D3D_OK) {
        // Has to agree with the createFont call that EveryFrameMakesUsesAndReleasesOneFontInOrder
        // expects: there FW_BOLD appears as 700, DEFAULT_CHARSET as 1 and ANTIALIASED_QUALITY as
        // 4. A change to the overlay's font must be made in both places.
        LOGFONT font = {16, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                        "Arial"};
        ID3DXFont* object = nullptr;
        D3DXCreateFontIndirect(device, &font, &object);
        // DrawTextA takes a pointer to a RECT it may write to, so the constant needs a copy.
        RECT rect = kOverlay;
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, scene::Opaque(scene::kClear),
                      1.0f, 0);
        device->BeginScene();
        if (object)
            object->DrawTextA(text, -1, &rect, DT_LEFT | DT_TOP, scene::Opaque(scene::kText));
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        headless::ReadFrame(&image);
        if (object) object->Release();
        device->Release();
    }
    d3d->Release();
    // The window goes before its class, since a class cannot be unregistered while a window of it
    // exists. Unregistering lets a test call this function twice with the same class name.
    DestroyWindow(window);
    UnregisterClassA("Reference", nullptr);
    return image;
}

// Compares only the overlay's rectangle: the spheres lie outside it while the cursor is at the
// centre.
void ExpectSameOverlay(const headless::Image& frame, const headless::Image& reference,
                       const char* what) {
    // A failed ASSERT returns from this function only, before anything is cropped from an image of
    // the wrong size; the calling test carries on.
    ASSERT_EQ(frame.width, kClient) << what;
    ASSERT_EQ(reference.width, kClient) << what;
    auto overlay = [](const headless::Image& image) {
        return pixels::Crop(image, kOverlay.left, kOverlay.top, kOverlay.right - kOverlay.left,
                            kOverlay.bottom - kOverlay.top);
    };
    EXPECT_TRUE(pixels::SameImage(overlay(frame), overlay(reference), pixels::kExact, what));
}

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Install();
        // These are globals that outlive a test, so without the reset a test would start from the
        // count and deadline left by the one before.
        g_dwFrames = g_dwFrameRate = g_dwNextTick = 0;  // as the process starts
        // In screen coordinates: 100 is the client area's offset, which puts the cursor at its
        // centre, as ExpectSameOverlay requires.
        headless::MoveCursor(100 + kClient / 2, 100 + kClient / 2);
    }
    void TearDown() override { headless::EndProcess(); }
};

TEST_F(OverlayTest, EveryFrameMakesUsesAndReleasesOneFontInOrder) {
    headless::SetTickCount(50000);
    headless::Script script;
    script.afterPresent = [](int frame) {
        // The time set after one Present is what the next frame reads, so the frames draw at
        // 50000, 50600 and 51200. Only the last is past a second from the start, and it shows the
        // two frames before it.
        headless::SetTickCount(50000 + 600 * frame);
        if (frame == 3) headless::RequestClose();
    };
    headless::StartTrace();
    headless::Run run = headless::RunWinMain(script);
    Trace trace = headless::StopTrace();
    ASSERT_EQ(run.frames, 3);

    std::vector<Trace> scenes = OverlayCallsPerScene(trace);
    // Fatal, because kShown has three entries and is indexed by scene below.
    ASSERT_EQ(scenes.size(), 3u);
    const char* const kShown[] = {"0", "0", "2"};  // the third frame closes a two-frame second
    const seam::Call createFont{
        "D3DXCreateFontIndirect", {16, 0, 0, 0, 700, 0, 0, 0, 1, 0, 0, 4, 0}, "Arial"};
    for (size_t i = 0; i < scenes.size(); ++i) {
        const seam::Call drawText{
            "ID3DXFont::DrawTextA",
            {-1, kOverlay.left, kOverlay.top, kOverlay.right, kOverlay.bottom, 0x0,
             scene::Opaque(scene::kText)},
            std::string(" Press Escape to Exit\n Frames Per Second: ") + kShown[i]};
        // The whole list is compared, so an extra call, a missing one or a changed order fails.
        // Release must come within the scene that created the font.
        EXPECT_EQ(scenes[i], (Trace{{"GetTickCount"}, createFont, {"wsprintfA"}, drawText,
                                    {"ID3DXFont::Release"}}))
            << "frame " << i + 1;
    }
    EXPECT_EQ(run.liveAtExit.fonts, 0);
}

TEST_F(OverlayTest, TwoLinesInTheCornerShowTheFramesOfTheLastSecond) {
    // Frames 100 ms apart: the twelfth is the first past the deadline, after eleven frames.
    headless::SetTickCount(50000);
    headless::Image first, twelfth;
    headless::Script script;
    script.afterPresent = [&](int frame) {
        if (frame == 1) headless::ReadFrame(&first);
        if (frame == 12) {
            headless::ReadFrame(&twelfth);
            headless::RequestClose();
        }
        // Frame n draws at 50000 + 100 * (n - 1). Frame 11 falls exactly on 51000, which does not
        // yet end the second; frame 12, at 51100, does and shows 11.
        headless::SetTickCount(50000 + 100 * frame);
    };
    headless::Run run = headless::RunWinMain(script);
    ASSERT_EQ(run.frames, 12);
    ASSERT_EQ(first.width, kClient);

    for (const headless::Image* frame : {&first, &twelfth}) {
        for (int y = 0; y < kClient; ++y) {
            for (int x = 0; x < kClient; ++x) {
                // The rectangle starts at 0, 0, so its right and bottom edges are enough to tell
                // inside from outside.
                if (x < kOverlay.right && y < kOverlay.bottom) continue;
                ASSERT_FALSE(IsText(frame->At(x, y)))
                    << "text outside at " << x << "," << y << ": " << pixels::Rgb(frame->At(x, y))
                    << "; frame: " << pixels::Save(*frame, frame == &first ? "first" : "twelfth");
            }
        }
        // TextBands scans whole rows; the loop above has already shown that any text it finds lies
        // in the overlay's corner.
        std::vector<std::pair<int, int>> bands = TextBands(*frame);
        ASSERT_EQ(bands.size(), 2u) << "two lines";
        // A band starts at the first row with ink, not at the top of the cell. Both lines hold
        // capitals, so that offset is the same and cancels out.
        EXPECT_EQ(bands[1].first - bands[0].first, 16) << "one cell height apart";
    }
    ExpectSameOverlay(first, ReferenceFrame(" Press Escape to Exit\n Frames Per Second: 0"),
                      "the first second");
    ExpectSameOverlay(twelfth, ReferenceFrame(" Press Escape to Exit\n Frames Per Second: 11"),
                      "after the first second");
}

// The browser's strikes, baked at build time, compared with FreeType's as the desktop draws
// them.
TEST_F(OverlayTest, BakedStrikesDrawTheSameFrames) {
    auto run = [](const char* what) {
        headless::MoveCursor(100 + kClient / 2, 100 + kClient / 2);  // each run resets the host
        headless::SetTickCount(50000);
        headless::Image twelfth;
        headless::Script script;
        script.afterPresent = [&](int frame) {
            if (frame == 12) {
                headless::ReadFrame(&twelfth);
                headless::RequestClose();
            }
            headless::SetTickCount(50000 + 100 * frame);
        };
        ::testing::internal::CaptureStderr();
        headless::Run ran = headless::RunWinMain(script);
        std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(ran.frames, 12) << what;
        // A missing face would leave the frame without text, so each run must show that it found
        // one before its image is worth comparing.
        EXPECT_EQ(CountLines(errors, "no font face found"), 0) << what << ": " << errors;
        return twelfth;
    };
    // This run has to come before the source is switched, or both images would be drawn from the
    // baked strikes.
    headless::Image drawn = run("FreeType");
    d3dx8::UseStrikeSource(d3dx8::BakedStrikes());
    headless::Image baked = run("baked");
    // Two frames without text would also be identical, so the reference must be seen to hold both
    // lines first.
    ASSERT_EQ(TextBands(drawn).size(), 2u) << "two lines; frame: " << pixels::Save(drawn, "drawn");
    EXPECT_TRUE(pixels::SameImage(baked, drawn, pixels::kExact, "baked against FreeType"));
}

TEST_F(OverlayTest, WithoutAFaceFramesGoOnWithoutText) {
    // Set after SetUp has installed the host and before the run, so that the very first frame
    // already finds no face.
    headless::FaultsToInject().noFontFace = true;
    headless::Image last;
    headless::Script script;
    script.afterPresent = [&](int frame) {
        headless::ReadFrame(&last);
        if (frame == 3) headless::RequestClose();
    };
    ::testing::internal::CaptureStderr();
    headless::StartTrace();
    headless::Run run = headless::RunWinMain(script);
    Trace trace = headless::StopTrace();
    std::string errors = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.frames, 3);
    EXPECT_EQ(run.liveAtExit.fonts, 0);
    // Three frames are drawn without a face, yet the message may appear only once.
    EXPECT_EQ(CountLines(errors, "no font face found"), 1) << "said once: " << errors;
    // Attempts to create the font may still be in the trace; only calls on a font object are ruled
    // out.
    for (const Trace& calls : OverlayCallsPerScene(trace)) {
        for (const seam::Call& call : calls)
            EXPECT_FALSE(IsFontObjectCall(call)) << "no font object to call: " << call;
    }
    // Covers the whole frame, the overlay's corner included. ASSERT stops at the first offending
    // pixel instead of reporting each one.
    for (int y = 0; y < last.height; ++y)
        for (int x = 0; x < last.width; ++x)
            ASSERT_FALSE(IsText(last.At(x, y)))
                << "text at " << x << "," << y << ": " << pixels::Rgb(last.At(x, y))
                << "; frame: " << pixels::Save(last, "last");
}

}  // namespace
