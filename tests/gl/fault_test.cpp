// What a desktop can do to the program, as scripted headless runs: extreme cursor positions,
// odd and changing client sizes, refusals from the device, no font, the tick count's wrap.
// Every run must end through its quit path with exit code 0 and nothing left alive, and every
// frame must hold only the background and the scene's own colours.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "testing.h"
#include "tests/support/pixels.h"
#include "tests/support/scene.h"

namespace {

// The background and the scene's colours; the overlay's antialiased text blends with the
// background, so its corner is left out.
std::set<uint32_t> SceneColours() {
    const std::vector<uint32_t> colours = scene::Colours();
    std::set<uint32_t> all(colours.begin(), colours.end());
    all.insert(scene::kClear);
    return all;
}

struct Fault {
    std::string name;
    std::function<void()> atStart;         // before the first pump, after start-up
    std::function<void(int frame)> frame;  // after each of the first frames
    bool escape = false;                   // quit with Escape rather than the close button
    std::function<void()> beforeRun;       // before WinMain starts
};

// Something done to the window or the input once the program is up.
Fault InWindow(std::string name, std::function<void()> atStart,
               std::function<void(int frame)> frame = nullptr, bool escape = false) {
    return Fault{std::move(name), std::move(atStart), std::move(frame), escape, nullptr};
}

// A fault in place from the start of the process.
Fault FromTheStart(std::string name, std::function<void()> inject, bool escape = false) {
    return Fault{std::move(name), nullptr, nullptr, escape, std::move(inject)};
}

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

const int kFrames = 6;

// The first pixel that is neither the background nor a scene colour, outside the overlay (as
// the back buffer is stretched onto the client area).
std::string StrayPixel(const headless::Image& image) {
    const std::set<uint32_t> colours = SceneColours();
    const int overlayWidth = scene::OverlayExtent(image.width);
    const int overlayHeight = scene::OverlayExtent(image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            if (x < overlayWidth && y < overlayHeight) continue;
            const uint32_t rgb = image.At(x, y) & 0xFFFFFF;
            if (!colours.count(rgb))
                return "(" + std::to_string(x) + ", " + std::to_string(y) + ") = " +
                       pixels::Hex(pixels::Rgb(rgb));
        }
    return "";
}

class FaultTest : public ::testing::TestWithParam<Fault> {
protected:
    void SetUp() override { headless::Install(); }
    void TearDown() override { headless::EndProcess(); }
};

TEST_P(FaultTest, RunEndsThroughItsQuitPathWithNothingLeft) {
    const Fault& fault = GetParam();
    headless::Script script;
    script.maxPumps = 20000;
    script.beforePump = [&](int pump) {
        if (pump == 1 && fault.atStart) fault.atStart();
        if (pump == 1000) headless::RequestClose();  // a run that draws no frames
    };
    std::string stray;
    headless::Image strayFrame;
    if (fault.beforeRun) fault.beforeRun();
    script.afterPresent = [&](int frame) {
        headless::Image image;
        if (headless::ReadFrame(&image) && stray.empty()) {
            stray = StrayPixel(image);
            if (!stray.empty()) strayFrame = image;
        }
        if (fault.frame) fault.frame(frame);
        if (frame == kFrames) fault.escape ? headless::PressKey(host::Key::Escape) : headless::RequestClose();
    };
    headless::Run run = headless::RunWinMain(script);

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.overran);
    EXPECT_EQ(stray, "") << "a pixel the scene does not draw; frame: "
                         << pixels::Save(strayFrame, "frame");
    EXPECT_EQ(run.glErrors, 0);
    const seam::LiveObjects& live = run.liveAtExit;
    EXPECT_EQ(live.direct3d + live.devices + live.vertexBuffers + live.indexBuffers + live.fonts,
              0);
}

void Cursor(int x, int y) { headless::MoveCursor(x, y); }
void Resize(int w, int h) { headless::ResizeClient(w, h); }

INSTANTIATE_TEST_SUITE_P(
    Desktop, FaultTest,
    ::testing::Values(
        InWindow("CursorAtTheLargestCoordinates", [] { Cursor(INT_MAX, INT_MAX); }),
        InWindow("CursorAtTheSmallestCoordinates", [] { Cursor(INT_MIN, INT_MIN); }, nullptr,
                 true),
        InWindow("CursorFarOutsideTheWindow", [] { Cursor(-40000, 90000); }),
        InWindow("CursorWanderingOffAndOn", nullptr,
                 [](int frame) { Cursor(frame % 2 ? -1000000 : 400, 400); }),
        InWindow("Minimised", [] { Resize(0, 0); }),
        InWindow("MinimisedThenRestored", [] { Resize(0, 0); },
                 [](int frame) { if (frame == 3) Resize(600, 600); }),
        InWindow("OnePixel", [] { Resize(1, 1); }, nullptr, true),
        InWindow("VeryWide", [] { Resize(4096, 64); }, [](int) { Cursor(4000, 120); }),
        InWindow("VeryTall", [] { Resize(64, 4096); }, [](int) { Cursor(120, 4000); }),
        InWindow("TwoHundredResizesInARow",
                 [] {
                     for (int i = 0; i < 200; ++i) Resize(1 + (i * 37) % 900, 1 + (i * 53) % 700);
                 }),
        InWindow("TickCountAtItsWrap", [] { headless::SetTickCount(0xFFFFFFFFull); }),
        InWindow("TickCountCrossingItsWrap", [] { headless::SetTickCount(0xFFFFFFFFull - 700); },
                 [](int frame) { headless::SetTickCount(0xFFFFFFFFull - 700 + 400ull * frame); }),
        FromTheStart("DeviceRefused", [] { headless::FaultsToInject().refuseDevice = true; }),
        FromTheStart("VertexBufferRefused",
                     [] { headless::FaultsToInject().refuseVertexBuffer = true; }),
        FromTheStart("IndexBufferRefused",
                     [] { headless::FaultsToInject().refuseIndexBuffer = true; }, true),
        FromTheStart("LockRefused", [] { headless::FaultsToInject().refuseLock = true; }),
        FromTheStart("NoFontFace", [] { headless::FaultsToInject().noFontFace = true; })),
    [](const ::testing::TestParamInfo<Fault>& fault) { return fault.param.name; });

}  // namespace
