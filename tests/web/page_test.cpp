// The browser build's page in headless Chromium, on each device its address can name: its
// canvas shows the scene picked under the real pointer at each device pixel ratio, wherever
// the canvas sits in the page and at any CSS size; the overlay counts frames; Escape ends the
// program and leaves its last frame; and the page draws the frame the software device draws
// headless at the same client size, the very frame on the software device and within the
// devices' tolerance on OpenGL. Without a device named, the page takes the machine's choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "page_session.h"
#include "testing.h"
#include "tests/e2e/program_look.h"
#include "tests/support/cross_device.h"
#include "tests/support/devices.h"
#include "tests/support/pixels.h"
#include "tests/support/program_frame.h"
#include "tests/support/scene.h"

namespace {

using e2e::Point;

// A device of the page, as its address names it, and the canvas's context it draws with.
struct PageDevice {
    const char* name;
    const char* context;
};

const PageDevice kPageDevices[] = {{"opengl", "webgl2"}, {"software", "2d"}};
// Room round the canvas at every layout, so that the pointer can leave it.
const int kViewportWidth = 1000, kViewportHeight = 800;
// What the status begins with once the program has ended.
const char kEnded[] = "The program has ended (exit code 0).";

struct Layout {
    const char* name;
    double deviceScaleFactor;
    int left, top;       // the canvas's corner in the page, CSS pixels
    int width, height;   // its CSS size: the client area
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }
void PrintTo(const PageDevice& device, std::ostream* out) { *out << device.name; }

const Layout kLayouts[] = {
    {"Dpr1", 1, 37, 51, scene::kClientSize, scene::kClientSize},
    {"Dpr2", 2, 37, 51, scene::kClientSize, scene::kClientSize},
    {"Dpr1Resized", 1, 123, 7, 800, 500},
    {"Dpr2Resized", 2, 11, 29, 800, 500},
};

// A back-buffer point on a client area of w x h, where the back buffer is shown stretched.
Point Stretched(Point point, int w, int h) {
    return {point.x * w / scene::kClientSize, point.y * h / scene::kClientSize};
}

Point CentreOf(const scene::Sphere& sphere, int w, int h) {
    const scene::Pixel centre = scene::Centre(sphere, w, h);
    return {centre.x, centre.y};
}

// Clear of every sphere and of the overlay, where the pointer picks nothing.
const Point kNothingThere{450, 450};
// The digits after " Frames Per Second: " in the overlay's second 16-pixel line, to the right
// edge of its 200-pixel square, in back-buffer pixels: the frames of the last second.
const scene::Box kFrameRateDigits{141, 16, scene::kOverlaySize, 32};

// The box in the pixels of a client area of w x h, rounded out.
scene::Box StretchedBox(const scene::Box& box, int w, int h) {
    const int size = scene::kClientSize;
    return {box.x0 * w / size, box.y0 * h / size, (box.x1 * w + size - 1) / size,
            (box.y1 * h + size - 1) / size};
}

scene::Box OverlayBox(int w, int h) {
    return {0, 0, scene::OverlayExtent(w), scene::OverlayExtent(h)};
}

int Count(const pixels::Image& image, const scene::Box& box, uint32_t colour) {
    int count = 0;
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, image.height); ++y)
        for (int x = std::max(box.x0, 0); x < std::min(box.x1, image.width); ++x)
            count += pixels::Rgb(image.At(x, y)) == pixels::Rgb(colour);
    return count;
}

// The image with the box painted black.
pixels::Image Blanked(pixels::Image image, const scene::Box& box) {
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
            image.pixels[size_t(y) * image.width + x] = 0xFF000000u;
    return image;
}

// A frame as two runs can agree on it: opaque, and the frame rate blanked.
pixels::Image Comparable(pixels::Image image) {
    const scene::Box digits = StretchedBox(kFrameRateDigits, image.width, image.height);
    for (uint32_t& pixel : image.pixels) pixel |= 0xFF000000u;
    return Blanked(std::move(image), digits);
}

pixels::Image WithoutOverlay(const pixels::Image& image) {
    return Blanked(image, OverlayBox(image.width, image.height));
}

// Fails, saying how to make it, when there is no page to test.
::testing::AssertionResult PageBuilt(const std::string& path) {
    if (path.empty())
        return ::testing::AssertionFailure() << "MOUSEPICKING_WEB_PAGE must name the page to test";
    if (!std::filesystem::exists(path))
        return ::testing::AssertionFailure()
               << "no page at " << path << ": build it with `cmake --workflow --preset web`";
    return ::testing::AssertionSuccess();
}

// The page opened in Chromium on the device, with the canvas laid out as the parameters say.
class PageTest : public ::testing::TestWithParam<std::tuple<PageDevice, Layout>> {
protected:
    void SetUp() override {
        const Layout& layout = GetLayout();
        ASSERT_TRUE(PageBuilt(web::PagePath()));
        page_ = std::make_unique<web::PageSession>(
            web::PagePath(),
            web::View{layout.deviceScaleFactor, kViewportWidth, kViewportHeight, "",
                      Device().name},
            "page");
        page_->Place(layout.left, layout.top);
        if (layout.width != scene::kClientSize || layout.height != scene::kClientSize)
            page_->Resize(layout.width, layout.height);
        const web::Canvas canvas = page_->ReadCanvas();
        ASSERT_EQ(canvas.left, layout.left);
        ASSERT_EQ(canvas.top, layout.top);
        // The backing store is the CSS size whatever the pixel ratio: the program's client area.
        ASSERT_EQ(canvas.backingWidth, layout.width);
        ASSERT_EQ(canvas.backingHeight, layout.height);
        ASSERT_EQ(canvas.context, Device().context) << "the page drew on another device";
    }

    const PageDevice& Device() const { return std::get<0>(GetParam()); }
    const Layout& GetLayout() const { return std::get<1>(GetParam()); }
    int Width() const { return GetLayout().width; }
    int Height() const { return GetLayout().height; }
    Point Sample(Point backBuffer) const { return Stretched(backBuffer, Width(), Height()); }

    std::unique_ptr<web::PageSession> page_;
};

TEST_P(PageTest, TitledAfterTheWindowWithTheClearColourAroundTheScene) {
    EXPECT_EQ(page_->Title(), e2e::kTitle);
    page_->Leave();
    const pixels::Image frame = page_->Pixels();
    ASSERT_EQ(frame.width, Width());
    ASSERT_EQ(frame.height, Height());
    for (const Point sample : e2e::kBackgroundSamples) {
        const Point at = Sample(sample);
        EXPECT_EQ(pixels::Rgb(frame.At(at.x, at.y)), pixels::Rgb(scene::kClear))
            << "at (" << at.x << ", " << at.y << "); " << pixels::Save(frame, "frame");
    }
}

struct Pointing {
    const char* name;
    const scene::Sphere* hovered;  // the sphere the pointer rests on; null for none
    bool inCanvas;                 // false: the pointer is outside the canvas
};

const Pointing kPointings[] = {
    {"OnSphereA", &scene::kSphereA, true},
    {"OnSphereB", &scene::kSphereB, true},
    {"OnNothing", nullptr, true},
    {"OutsideTheCanvas", nullptr, false},
};

TEST_P(PageTest, PointerLightsTheSphereUnderItAndNoOther) {
    const int w = Width(), h = Height();
    for (const Pointing& pointing : kPointings) {
        SCOPED_TRACE(pointing.name);
        if (!pointing.inCanvas) {
            page_->Leave();
        } else {
            const Point at = pointing.hovered ? CentreOf(*pointing.hovered, w, h)
                                              : Sample(kNothingThere);
            page_->MoveTo(at.x, at.y);
        }
        const pixels::Image frame = page_->Pixels();
        // Written only when a check fails.
        auto saved = [&] { return pixels::Save(frame, pointing.name); };
        for (const scene::Sphere& sphere : scene::kSpheres) {
            const scene::Box box = scene::ScreenBox(sphere, w, h);
            const bool lit = Count(frame, box, scene::kHovered) > 0;
            EXPECT_EQ(lit, &sphere == pointing.hovered)
                << "sphere " << sphere.name << "; " << saved();
            EXPECT_GT(Count(frame, box, sphere.colour) + Count(frame, box, scene::kHovered), 0)
                << "sphere " << sphere.name << " is not drawn; " << saved();
        }
        EXPECT_EQ(cross_device::CountInScene(frame, scene::kHovered) > 0,
                  pointing.hovered != nullptr)
            << saved();
        EXPECT_EQ(cross_device::CountInScene(frame, scene::kMarker) > 0, pointing.inCanvas)
            << "the marker follows the pointer only over the canvas; " << saved();
    }
}

TEST_P(PageTest, OverlayWritesItsTextAndCountsFrames) {
    const scene::Box overlay = OverlayBox(Width(), Height());
    const pixels::Image first = page_->Pixels();
    // The number shown is the last whole second's frames: none during the first, in which the
    // first read falls, since the set-up takes a few animation frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const pixels::Image second = page_->Pixels();
    EXPECT_GT(Count(first, overlay, scene::kText), 100)
        << "two lines of text in the overlay; " << pixels::Save(first, "first");
    const scene::Box digits = StretchedBox(kFrameRateDigits, Width(), Height());
    const pixels::Image before =
        pixels::Crop(first, digits.x0, digits.y0, digits.x1 - digits.x0, digits.y1 - digits.y0);
    const pixels::Image after =
        pixels::Crop(second, digits.x0, digits.y0, digits.x1 - digits.x0, digits.y1 - digits.y0);
    const bool changed = before.pixels != after.pixels;
    EXPECT_TRUE(changed) << "the frame rate did not change; " << pixels::Save(first, "first")
                         << ", " << pixels::Save(second, "second");
}

TEST_P(PageTest, EscapeEndsTheProgramAndLeavesItsLastFrame) {
    const Point onA = CentreOf(scene::kSphereA, Width(), Height());
    page_->MoveTo(onA.x, onA.y);
    const pixels::Image running = page_->Pixels();
    ASSERT_EQ(page_->ReadStatus().exitCode, std::nullopt) << "ended before Escape";

    page_->KeyDown("Escape");
    const web::PageStatus status = page_->WaitEnded();
    page_->KeyUp("Escape");
    EXPECT_EQ(status.text.rfind(kEnded, 0), 0u) << status.text;
    EXPECT_EQ(status.exitCode, 0);

    const int frames = page_->Frames();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(page_->Frames(), frames) << "frames put on the canvas after the end";
    EXPECT_TRUE(pixels::SameImage(Comparable(page_->Pixels()), Comparable(running),
                                  pixels::kExact, "the last frame"));
}

// The way the OpenGL device said last that its frames take to the canvas, once it is the one
// expected or the time is up; a line of the log is the page's console.
::testing::AssertionResult SaysItsFramesTake(const web::PageSession& page,
                                             const std::string& way) {
    const auto saidBy = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::string last;
    do {
        const std::string log = page.Log();
        size_t at = 0;
        for (const std::string said : {devices::kFramesIntoWindow, devices::kFramesStretched}) {
            const size_t found = log.rfind(said.substr(0, said.size() - 1));  // the line break
            if (found != std::string::npos && found >= at) {
                at = found;
                last = said;
            }
        }
        if (last == way) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < saidBy);
    return ::testing::AssertionFailure() << "said last: \"" << last << "\", not \"" << way << "\"";
}

TEST_P(PageTest, FrameIsTheHeadlessSoftwareFrame) {
    const Point onA = CentreOf(scene::kSphereA, Width(), Height());
    page_->MoveTo(onA.x, onA.y);
    const pixels::Image shown = Comparable(page_->Pixels());
    const pixels::Image expected =
        Comparable(program_frame::Drawn(devices::kReference, Width(), Height(), onA.x, onA.y));
    headless::EndProcess();
    ASSERT_EQ(shown.width, expected.width);
    ASSERT_EQ(shown.height, expected.height);
    if (std::string(Device().name) != devices::kReference) {
        EXPECT_TRUE(cross_device::SameShot(shown, Device().name, expected, devices::kReference));
        const bool backBufferSize = Width() == scene::kClientSize && Height() == scene::kClientSize;
        EXPECT_TRUE(SaysItsFramesTake(*page_, backBufferSize ? devices::kFramesIntoWindow
                                                             : devices::kFramesStretched));
        return;
    }
    // Apart, so that a failure says which of the two differs.
    EXPECT_TRUE(pixels::SameImage(WithoutOverlay(shown), WithoutOverlay(expected),
                                  cross_device::kTextBlending, "the scene"));
    EXPECT_TRUE(pixels::SameImage(cross_device::Overlay(shown), cross_device::Overlay(expected),
                                  cross_device::kTextBlending, "the overlay"));
}

struct Lack {
    const char* what;   // as the driver takes it
    const char* named;  // as the page names it
};

TEST(PageInABrowserLackingWhatItNeeds, SaysWhatIsMissingAndDoesNotStartTheProgram) {
    ASSERT_TRUE(PageBuilt(web::PagePath()));
    for (const Lack lack : {Lack{"webassembly", "WebAssembly"}, Lack{"canvas", "the canvas"}}) {
        SCOPED_TRACE(lack.what);
        web::PageSession page(web::PagePath(),
                              web::View{1, kViewportWidth, kViewportHeight, lack.what, ""},
                              std::string("lacking-") + lack.what);
        // Time for a program that should not have started to show a frame.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const web::PageStatus status = page.ReadStatus();
        EXPECT_EQ(status.text, std::string("This browser has ") + lack.named +
                                   " turned off or does not have it. Open the page in a current "
                                   "Firefox, Chrome, Edge or Safari, or turn it on.");
        EXPECT_EQ(status.exitCode, std::nullopt);
        EXPECT_EQ(page.Frames(), 0);
    }
}

// Where WebGL is drawn on the CPU the software device costs less, so the machine's choice
// takes it there, as on the desktop; OpenGL only where a GPU draws WebGL.
TEST(PageWithNoDeviceNamed, DrawsWithWebGlOnlyWhereAGpuDrawsIt) {
    ASSERT_TRUE(PageBuilt(web::PagePath()));
    web::PageSession page(web::PagePath(), web::View{1, kViewportWidth, kViewportHeight, "", ""},
                          "machine-choice");
    const std::string renderer = page.Renderer();
    ASSERT_FALSE(renderer.empty()) << "this browser has no WebGL 2";
    // The rasterisers on the CPU that browsers draw WebGL on without a GPU.
    const bool onCpu = renderer.find("SwiftShader") != std::string::npos ||
                       renderer.find("llvmpipe") != std::string::npos;
    EXPECT_EQ(page.ReadCanvas().context, onCpu ? "2d" : "webgl2")
        << "WebGL 2 draws on " << renderer;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PageTest,
    ::testing::Combine(::testing::ValuesIn(kPageDevices), ::testing::ValuesIn(kLayouts)),
    [](const ::testing::TestParamInfo<std::tuple<PageDevice, Layout>>& param) {
        return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
    });

}  // namespace
