// The browser build's page in a headless browser (Chromium or Firefox, as the test program is
// run), each case in a fresh page, on each device its address can name.
//   - Where the page lays itself out, it fits the viewport whole, from a desktop window down to
//     a phone.
//   - Its canvas shows the scene picked under the mouse or a finger, wherever the canvas sits
//     and at any CSS size and device pixel ratio. It draws the frame the software device draws
//     headless at the same client size: exactly that frame on the software device, and within
//     the devices' tolerance on OpenGL.
//   - The overlay counts frames. Escape and the end button end the program, leave its last
//     frame and throw nothing at the browser.
//   - While the browser has taken the WebGL context away, the page says it is being restored
//     and the program runs on. Once the context is back, the frames are as before.
//   - Without WebGL the page still answers and can be ended. With no device named, the page
//     takes the machine's choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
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
// What the status begins with once the program has ended.
const char kEnded[] = "The program has ended (exit code 0).";

// Which browsers a case runs in. Both lay the page out by the same rules, so Firefox, the
// second browser, runs only the main cases: the mouse and a finger, the page's own layout, the
// endings.
enum class Browsers { Each, ChromiumOnly };

// Skips the rest of the test in a browser the case does not run in.
#define SKIP_UNLESS_RUN_IN(browsers)                                            \
    if ((browsers) == Browsers::ChromiumOnly && web::BrowserKind() != "chromium") \
    GTEST_SKIP() << "run in Chromium only"

// A browser window or a phone, and where the test puts the canvas in it, if anywhere.
struct Layout {
    const char* name;
    double deviceScaleFactor;
    int viewportWidth, viewportHeight;  // CSS pixels
    bool touch;  // a touch screen, pointed at with a finger instead of the mouse
    // Where the test puts the canvas's corner and how large it makes it, in CSS pixels; a
    // width of 0 leaves the canvas where and as the page lays it out.
    int left, top, width, height;
    Browsers browsers;

    bool LaidOutByThePage() const { return width == 0; }
};

void PrintTo(const PageDevice& device, std::ostream* out) { *out << device.name; }

const Layout kDesktop{"Desktop", 1, 1000, 800, false, 37, 51, scene::kClientSize,
                      scene::kClientSize, Browsers::Each};
const Layout kDpr2Resized{"Dpr2Resized", 2, 1000, 800, false, 11, 29, 800, 500,
                          Browsers::ChromiumOnly};
const Layout kSmallWindow{"SmallWindow", 1, 600, 600, false, 0, 0, 0, 0,
                          Browsers::ChromiumOnly};
const Layout kPhone{"Phone", 3, 390, 844, true, 0, 0, 0, 0, Browsers::Each};
const Layout kNarrowPhone{"NarrowPhone", 2, 320, 568, true, 0, 0, 0, 0, Browsers::ChromiumOnly};

web::View ViewOf(const Layout& layout, const char* device) {
    web::View view;
    view.deviceScaleFactor = layout.deviceScaleFactor;
    view.viewportWidth = layout.viewportWidth;
    view.viewportHeight = layout.viewportHeight;
    view.touch = layout.touch;
    view.device = device;
    return view;
}

// A back-buffer point on a client area of w x h, where the back buffer is shown stretched.
Point Stretched(Point point, int w, int h) {
    return {point.x * w / scene::kClientSize, point.y * h / scene::kClientSize};
}

Point CentreOf(const scene::Sphere& sphere, int w, int h) {
    const scene::Pixel centre = scene::Centre(sphere, w, h);
    return {centre.x, centre.y};
}

// Away from every sphere and from the overlay, so that the pointer picks nothing.
const Point kNothingThere{450, 450};

int Count(const pixels::Image& image, const scene::Box& box, uint32_t colour) {
    int count = 0;
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, image.height); ++y)
        for (int x = std::max(box.x0, 0); x < std::min(box.x1, image.width); ++x)
            count += pixels::Rgb(image.At(x, y)) == pixels::Rgb(colour);
    return count;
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

// The browser the program was started for, and no other.
TEST(Browser, IsTheOneTheTestsAreRunFor) {
    const std::string kind = web::BrowserKind();
    const std::string version = web::BrowserVersion();
    std::printf("[ BROWSER  ] %s\n", version.c_str());
    std::string name = kind;
    if (!name.empty()) name[0] = char(std::toupper(name[0]));
    EXPECT_EQ(version.rfind(name + " ", 0), 0u) << "asked for " << kind << ", got " << version;
}

// A page opened on a device: the canvas's context says which one draws.
class PageOnDevice {
protected:
    void Open(const web::View& view, const PageDevice& device) {
        ASSERT_TRUE(PageBuilt(web::PagePath()));
        page_.emplace(view);
        opened_ = page_->ReadCanvas();
        ASSERT_EQ(opened_.context, device.context) << "the page drew on another device";
    }

    std::optional<web::PageSession> page_;
    web::Canvas opened_{};  // as the page opened
};

struct Pointing {
    const char* name;
    const scene::Sphere* hovered;  // the sphere the cursor rests on; null for none
    bool inCanvas;                 // false: the cursor is outside the canvas
};

// A mouse hovers; a finger is put down on sphere A, dragged over B (and lifted there, where the
// cursor stays), over nothing and off the canvas.
const Pointing kPointings[] = {
    {"OnSphereA", &scene::kSphereA, true},
    {"OnSphereB", &scene::kSphereB, true},
    {"OnNothing", nullptr, true},
    {"OutsideTheCanvas", nullptr, false},
};

// A layout on a device. The page is opened on the device in the layout. The program's window
// opens at the canvas's size as the page laid it out, and its back buffer keeps that size; the
// test may then move and resize the canvas. Each device draws at full size, stretched and
// natively small, where their rasterisers and stretches may differ. The page lays itself out
// and takes a finger the same whichever device draws, so some layouts run on one device only.
struct PageCase {
    const PageDevice* device;
    const Layout* layout;
};

void PrintTo(const PageCase& shown, std::ostream* out) {
    *out << shown.device->name << "_" << shown.layout->name;
}

const PageCase kPageCases[] = {
    {&kPageDevices[0], &kDesktop},     {&kPageDevices[1], &kDesktop},
    {&kPageDevices[0], &kDpr2Resized}, {&kPageDevices[1], &kDpr2Resized},
    {&kPageDevices[0], &kPhone},       {&kPageDevices[1], &kPhone},
    {&kPageDevices[1], &kSmallWindow}, {&kPageDevices[0], &kNarrowPhone},
};

class PageTest : public PageOnDevice, public ::testing::TestWithParam<PageCase> {
protected:
    void SetUp() override {
        const Layout& layout = GetLayout();
        SKIP_UNLESS_RUN_IN(layout.browsers);
        ASSERT_NO_FATAL_FAILURE(Open(ViewOf(layout, Device().name), Device()));
        canvas_ = opened_;
        back_ = {opened_.backingWidth, opened_.backingHeight};
        if (!layout.LaidOutByThePage()) {
            page_->Place(layout.left, layout.top);
            if (layout.width != opened_.backingWidth || layout.height != opened_.backingHeight)
                page_->Resize(layout.width, layout.height);
            canvas_ = page_->ReadCanvas();
        }
        // The backing store is the CSS size whatever the pixel ratio: the program's client area.
        ASSERT_EQ(canvas_.backingWidth, canvas_.width);
        ASSERT_EQ(canvas_.backingHeight, canvas_.height);
        if (!layout.LaidOutByThePage()) {
            ASSERT_EQ(canvas_.left, layout.left);
            ASSERT_EQ(canvas_.top, layout.top);
            ASSERT_EQ(canvas_.width, layout.width);
            ASSERT_EQ(canvas_.height, layout.height);
        }
    }

    const PageDevice& Device() const { return *GetParam().device; }
    const Layout& GetLayout() const { return *GetParam().layout; }
    int Width() const { return canvas_.backingWidth; }
    int Height() const { return canvas_.backingHeight; }
    Point Sample(Point backBuffer) const { return Stretched(backBuffer, Width(), Height()); }

    // The cursor to the client point: the mouse moved there, or a finger put down there (and
    // dragged there, when it is down already).
    void PointAt(Point at) {
        if (!GetLayout().touch) return page_->MoveTo(at.x, at.y);
        if (fingerDown_) return page_->Drag(at.x, at.y);
        page_->Touch(at.x, at.y);
        fingerDown_ = true;
    }

    void Lift() {
        page_->Lift();
        fingerDown_ = false;
    }

    void ExpectLit(const pixels::Image& frame, const Pointing& pointing) const;
    void ExpectTheHeadlessFrame();

    cross_device::BackBuffer back_;  // the size the program's window opened with
    web::Canvas canvas_{};
    bool fingerDown_ = false;
};

void PageTest::ExpectLit(const pixels::Image& frame, const Pointing& pointing) const {
    const int w = Width(), h = Height();
    // Written only when a check fails.
    auto saved = [&] { return pixels::Save(frame, pointing.name); };
    for (const scene::Sphere& sphere : scene::kSpheres) {
        const scene::Box box = scene::ScreenBox(sphere, w, h);
        const bool lit = Count(frame, box, scene::kHovered) > 0;
        EXPECT_EQ(lit, &sphere == pointing.hovered) << "sphere " << sphere.name << "; " << saved();
        EXPECT_GT(Count(frame, box, sphere.colour) + Count(frame, box, scene::kHovered), 0)
            << "sphere " << sphere.name << " is not drawn; " << saved();
    }
    EXPECT_EQ(cross_device::CountInScene(frame, scene::kHovered, back_) > 0,
              pointing.hovered != nullptr)
        << saved();
    // Sphere A is drawn after the marker, which lies at its centre, and on a small canvas its
    // lines hide it.
    if (pointing.hovered == &scene::kSphereA) return;
    EXPECT_EQ(cross_device::CountInScene(frame, scene::kMarker, back_) > 0, pointing.inCanvas)
        << "the marker follows the cursor only over the canvas; " << saved();
}

// Checks how the OpenGL device last said its frames reach the canvas, waiting until that is the
// expected way or the time is up. The page's console holds the program's standard error.
::testing::AssertionResult SaysItsFramesTake(web::PageSession& page, const std::string& way) {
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

// With the cursor on sphere A.
void PageTest::ExpectTheHeadlessFrame() {
    const Point onA = CentreOf(scene::kSphereA, Width(), Height());
    PointAt(onA);
    const pixels::Image shown = cross_device::WithoutFrameRate(page_->Pixels(), back_);
    const pixels::Image expected = cross_device::WithoutFrameRate(
        program_frame::DrawnOpenedAt(devices::kReference, back_.width, back_.height, Width(),
                                     Height(), onA.x, onA.y),
        back_);
    headless::EndProcess();
    ASSERT_EQ(shown.width, expected.width);
    ASSERT_EQ(shown.height, expected.height);
    if (std::string(Device().name) != devices::kReference) {
        EXPECT_TRUE(
            cross_device::SameShot(shown, Device().name, expected, devices::kReference, back_));
        const bool backBufferSize = Width() == back_.width && Height() == back_.height;
        EXPECT_TRUE(SaysItsFramesTake(*page_, backBufferSize ? devices::kFramesIntoWindow
                                                             : devices::kFramesStretched));
        return;
    }
    // Compared apart, so that a failure says which of the two differs.
    const scene::Box overlay = cross_device::OverlayBox(Width(), Height(), back_);
    EXPECT_TRUE(pixels::SameImage(cross_device::Blanked(shown, overlay),
                                  cross_device::Blanked(expected, overlay),
                                  cross_device::kTextBlending, "the scene"));
    EXPECT_TRUE(pixels::SameImage(cross_device::Overlay(shown, back_),
                                  cross_device::Overlay(expected, back_),
                                  cross_device::kTextBlending, "the overlay"));
}

// Where the page lays itself out, it fits the viewport: the whole scene shows, nothing scrolls
// (sideways above all), the text and the end button are in view, and the canvas is the size the
// program's window opened with, so that its back buffer is drawn unstretched, every line of it.
// Wherever the canvas is, the cursor lights the sphere under it and no other, and the frame is
// the one drawn headless.
TEST_P(PageTest, ShowsTheScenePickedUnderTheCursorAsDrawnHeadless) {
    if (GetLayout().LaidOutByThePage()) {
        SCOPED_TRACE("laid out");
        const web::Layout layout = page_->ReadLayout();
        EXPECT_LE(layout.documentWidth, layout.viewportWidth) << "it scrolls sideways";
        EXPECT_LE(layout.documentHeight, layout.viewportHeight) << "it scrolls";
        EXPECT_LE(layout.right, layout.viewportWidth) << "something lies right of the viewport";
        EXPECT_LE(layout.bottom, layout.viewportHeight) << "something lies below the viewport";
        EXPECT_GE(canvas_.left, 0);
        EXPECT_GE(canvas_.top, 0);
        EXPECT_LE(canvas_.width, scene::kClientSize);
        EXPECT_EQ(back_.width, canvas_.backingWidth) << "the back buffer is stretched";
        EXPECT_EQ(back_.height, canvas_.backingHeight) << "the back buffer is stretched";
    }
    for (const Pointing& pointing : kPointings) {
        SCOPED_TRACE(pointing.name);
        if (!pointing.inCanvas && !GetLayout().touch) {
            page_->Leave();
        } else if (!pointing.inCanvas) {
            PointAt({Width() / 2, Height() + 20});  // dragged off the canvas, into the page
        } else {
            PointAt(pointing.hovered ? CentreOf(*pointing.hovered, Width(), Height())
                                     : Sample(kNothingThere));
        }
        ExpectLit(page_->Pixels(), pointing);
        if (GetLayout().touch && pointing.hovered == &scene::kSphereB) {
            SCOPED_TRACE("lifted");
            // The cursor stays where the finger left it, as a mouse that stopped.
            Lift();
            ExpectLit(page_->Pixels(), pointing);
        }
    }
    if (GetLayout().touch) {
        Lift();
        const web::Layout layout = page_->ReadLayout();
        EXPECT_EQ(layout.scrollX, 0) << "the finger panned the page";
        EXPECT_EQ(layout.scrollY, 0) << "the finger panned the page";
    }
    SCOPED_TRACE("the frame");
    ExpectTheHeadlessFrame();
}

INSTANTIATE_TEST_SUITE_P(Layouts, PageTest, ::testing::ValuesIn(kPageCases),
                         ::testing::PrintToStringParamName());

// What depends on the device but neither on the layout nor on the browser, on a desktop
// window.
class PageOnEachDevice : public PageOnDevice, public ::testing::TestWithParam<PageDevice> {
protected:
    void SetUp() override {
        SKIP_UNLESS_RUN_IN(Browsers::ChromiumOnly);
        ASSERT_NO_FATAL_FAILURE(Open(ViewOf(kDesktop, GetParam().name), GetParam()));
    }
};

TEST_P(PageOnEachDevice, TitledAfterTheWindowWithTheClearColourAndTheOverlayCountingFrames) {
    EXPECT_EQ(page_->Title(), e2e::kTitle);
    page_->Leave();
    const cross_device::BackBuffer back;
    const int size = scene::kClientSize;
    const scene::Box overlay = cross_device::OverlayBox(size, size, back);
    const pixels::Image first = page_->Pixels();
    ASSERT_EQ(first.width, size);
    ASSERT_EQ(first.height, size);
    for (const Point at : e2e::kBackgroundSamples) {
        EXPECT_EQ(pixels::Rgb(first.At(at.x, at.y)), pixels::Rgb(scene::kClear))
            << "at (" << at.x << ", " << at.y << "); " << pixels::Save(first, "first");
    }
    EXPECT_GT(Count(first, overlay, scene::kText), 100)
        << "two lines of text in the overlay; " << pixels::Save(first, "first");
    // The number shown is the frame count of the last whole second. It is 0 during the first
    // second, in which the first read falls, since the set-up takes a few animation frames. It
    // changes once that second has passed.
    const scene::Box digits = cross_device::FrameRateBox(size, size, back);
    auto digitsOf = [&](const pixels::Image& frame) {
        return pixels::Crop(frame, digits.x0, digits.y0, digits.x1 - digits.x0,
                            digits.y1 - digits.y0).pixels;
    };
    pixels::Image second = first;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (digitsOf(second) == digitsOf(first) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        second = page_->Pixels();
    }
    EXPECT_NE(digitsOf(second), digitsOf(first))
        << "the frame rate did not change in 3 s; " << pixels::Save(first, "first") << ", "
        << pixels::Save(second, "second");
}

INSTANTIATE_TEST_SUITE_P(Devices, PageOnEachDevice, ::testing::ValuesIn(kPageDevices),
                         ::testing::PrintToStringParamName());

// A way to end the program on a device: Escape on the keyboard, or the page's end button
// clicked with the mouse or tapped on a phone. Escape ends it from inside a frame, so it is
// tried on each device; the end button ends it by a close request, the same on each.
struct Ending {
    const char* name;
    const PageDevice* device;
    const Layout* layout;
    bool escape;  // else the end button
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

const Ending kEndings[] = {
    {"opengl_Escape", &kPageDevices[0], &kDesktop, true},
    {"software_Escape", &kPageDevices[1], &kDesktop, true},
    {"software_EndClicked", &kPageDevices[1], &kDesktop, false},
    {"opengl_EndTapped", &kPageDevices[0], &kPhone, false},
};

// Ends the program on the page in the ending's way; returns the status it leaves.
web::PageStatus End(web::PageSession& page, const Ending& ending) {
    if (!ending.escape) {
        page.Press("#end", ending.layout->touch);
        return page.WaitEnded();
    }
    page.KeyDown("Escape");
    const web::PageStatus status = page.WaitEnded();
    page.KeyUp("Escape");
    return status;
}

// The program has ended well: the status says so, nothing is put on the canvas after, and no
// exception reached the browser.
void ExpectEnded(web::PageSession& page, const web::PageStatus& status) {
    EXPECT_EQ(status.text.rfind(kEnded, 0), 0u) << status.text;
    EXPECT_EQ(status.exitCode, 0);
    const int frames = page.Frames();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // six animation frames
    EXPECT_EQ(page.Frames(), frames) << "frames put on the canvas after the end";
    EXPECT_EQ(page.Errors(), "") << "uncaught in the page";
}

class PageEnding : public PageOnDevice, public ::testing::TestWithParam<Ending> {
protected:
    void SetUp() override {
        const Ending& ending = GetParam();
        ASSERT_NO_FATAL_FAILURE(Open(ViewOf(*ending.layout, ending.device->name), *ending.device));
    }
};

TEST_P(PageEnding, EndsTheProgramAndLeavesItsLastFrame) {
    const Ending& ending = GetParam();
    const cross_device::BackBuffer back{opened_.backingWidth, opened_.backingHeight};
    const Point onA = CentreOf(scene::kSphereA, back.width, back.height);
    if (ending.layout->touch) {
        page_->Touch(onA.x, onA.y);
        page_->Lift();
    } else {
        page_->MoveTo(onA.x, onA.y);
        // The mouse leaves the canvas on its way to the end button.
        if (!ending.escape) page_->Leave();
    }
    const pixels::Image running = page_->Pixels();
    ASSERT_EQ(page_->ReadStatus().exitCode, std::nullopt) << "ended before " << ending.name;

    ExpectEnded(*page_, End(*page_, ending));
    EXPECT_TRUE(pixels::SameImage(cross_device::WithoutFrameRate(page_->Pixels(), back),
                                  cross_device::WithoutFrameRate(running, back),
                                  pixels::kExact, "the last frame"));
}

INSTANTIATE_TEST_SUITE_P(Endings, PageEnding, ::testing::ValuesIn(kEndings),
                         ::testing::PrintToStringParamName());

// What the status line says while the canvas's WebGL context is away, as page.js says it, and
// how long the page waits for it to come back before it says it has not.
const char kRestoring[] = "The 3D view was lost and is being restored\u2026";
const char kNotRestored[] =
    "The browser has not restored the 3D view. Reload the page to start the program again.";
const auto kPageWaitsForRestore = std::chrono::seconds(3);

// The console's lines about GL errors, one per line: Chromium's warnings of WebGL errors and
// ANGLE's. Firefox writes its own to the browser's console, which the page's console does not
// show; there the frames tell.
std::string GlErrorsLogged(const std::string& log) {
    std::istringstream lines(log);
    std::string errors;
    for (std::string line; std::getline(lines, line);) {
        for (const char* sign : {"WebGL:", "GL_INVALID", "GL_OUT_OF_MEMORY"}) {
            if (line.find(sign) != std::string::npos) {
                errors += line + "\n";
                break;
            }
        }
    }
    return errors;
}

// A canvas of the CSS size the test gives it: the back buffer's size, where the device draws
// straight into it, or another, where it stretches a back buffer of its own. Firefox stretches
// the OpenGL device's frames, text included, further from the headless ones than the devices'
// tolerance allows, context lost or not. So Firefox runs only the first, as it runs no
// stretched layout.
struct Client {
    const char* name;
    int width, height;
    Browsers browsers;
};

void PrintTo(const Client& client, std::ostream* out) { *out << client.name; }

const Client kClients[] = {
    {"IntoTheCanvas", scene::kClientSize, scene::kClientSize, Browsers::Each},
    {"Stretched", 800, 500, Browsers::ChromiumOnly},
};

// The page on the OpenGL device, in a desktop window, while the browser takes the canvas's
// WebGL context away (WEBGL_lose_context).
class PageLosingItsContext : public PageOnDevice, public ::testing::Test {
protected:
    void SetUp() override { OpenAt(kClients[0]); }

    void OpenAt(const Client& client) {
        SKIP_UNLESS_RUN_IN(client.browsers);
        ASSERT_NO_FATAL_FAILURE(Open(ViewOf(kDesktop, "opengl"), kPageDevices[0]));
        back_ = {opened_.backingWidth, opened_.backingHeight};
        if (client.width != back_.width || client.height != back_.height)
            page_->Resize(client.width, client.height);
    }

    // The program's loop goes on, presenting one frame per animation frame (not one in two, as
    // a second yield would make it), and Escape ends it, with no GL error on the console.
    void ExpectTheProgramRunsOnAndEndsOnEscape() {
        const web::Pace pace = page_->Ticks(500);
        EXPECT_GT(pace.animationFrames, 10) << "the page does not answer";
        EXPECT_GE(pace.presented * 4, (pace.animationFrames - 1) * 3)
            << pace.presented << " frames presented in " << pace.animationFrames
            << " animation frames";
        EXPECT_LE(pace.presented, pace.animationFrames);
        ExpectEnded(*page_, End(*page_, kEndings[0]));
        EXPECT_EQ(GlErrorsLogged(page_->Log()), "");
    }

    cross_device::BackBuffer back_;  // the size the program's window opened with
};

TEST_F(PageLosingItsContext, WhileLostTheStatusSaysTheViewIsBeingRestoredAndTheProgramRunsOn) {
    page_->LoseContext();
    const web::PageStatus status = page_->ReadStatus();
    EXPECT_EQ(status.text, kRestoring);
    EXPECT_EQ(status.exitCode, std::nullopt);
    ExpectTheProgramRunsOnAndEndsOnEscape();
}

TEST_F(PageLosingItsContext, AContextNeverGivenBackIsSaidToBeGone) {
    page_->LoseContext();
    EXPECT_EQ(page_->ReadStatus().text, kRestoring);
    EXPECT_EQ(page_->WaitStatus(kNotRestored).text, kNotRestored);
    ExpectTheProgramRunsOnAndEndsOnEscape();
}

class PageContextGivenBack : public PageLosingItsContext,
                             public ::testing::WithParamInterface<Client> {
protected:
    void SetUp() override { OpenAt(GetParam()); }
};

// The pointer moves onto sphere B, the large one, only once the context is back, so that the
// frame shows what the program drew on the new context alone.
TEST_P(PageContextGivenBack, ItsFramesAreTheHeadlessOnesWithTheSphereUnderThePointerLit) {
    const int w = GetParam().width, h = GetParam().height;
    const Point onB = CentreOf(scene::kSphereB, w, h);
    const Point onNothing = Stretched(kNothingThere, w, h);
    page_->MoveTo(onNothing.x, onNothing.y);
    // What the program said last on standard error, which the status line shows again once
    // the context is back.
    const std::string said = page_->ReadStatus().text;
    const auto lost = std::chrono::steady_clock::now();
    page_->LoseContext();
    const int framesLost = page_->Frames();
    page_->RestoreContext();
    EXPECT_GT(page_->Frames(), framesLost);
    EXPECT_EQ(page_->ReadStatus().text, said);
    page_->MoveTo(onB.x, onB.y);

    // Where the headless frame has sphere B lit, as the comparison checks.
    const pixels::Image shown = page_->Pixels();
    EXPECT_GT(cross_device::CountInScene(shown, scene::kHovered, back_), 0)
        << "no sphere is lit under the pointer; " << pixels::Save(shown, "shown");
    const pixels::Image expected = program_frame::DrawnOpenedAt(
        devices::kReference, back_.width, back_.height, w, h, onB.x, onB.y);
    headless::EndProcess();
    EXPECT_TRUE(cross_device::SameShot(cross_device::WithoutFrameRate(shown, back_), "opengl",
                                       cross_device::WithoutFrameRate(expected, back_),
                                       devices::kReference, back_));

    std::this_thread::sleep_until(lost + kPageWaitsForRestore + std::chrono::milliseconds(500));
    EXPECT_EQ(page_->ReadStatus().text, said) << "said to be gone once it was back";
    ExpectTheProgramRunsOnAndEndsOnEscape();  // which deletes what the device made again
}

INSTANTIATE_TEST_SUITE_P(Clients, PageContextGivenBack, ::testing::ValuesIn(kClients),
                         ::testing::PrintToStringParamName());

// When the viewport changes, as when a phone is turned or a window resized, the page fits the
// window again, back up to the size asked for. Where the window still fits, it stays as it is.
TEST(PageInAViewportThatChanges, FitsTheWindowAgain) {
    SKIP_UNLESS_RUN_IN(Browsers::ChromiumOnly);
    ASSERT_TRUE(PageBuilt(web::PagePath()));
    web::PageSession page(ViewOf(kSmallWindow, "software"));
    const int opened = page.ReadCanvas().backingWidth;
    struct Viewport {
        int width, height;
        int canvasWidth;  // 0: narrower than the window opened
    };
    for (const Viewport viewport : {Viewport{320, 568, 0}, Viewport{1000, 800, scene::kClientSize},
                                    Viewport{1100, 800, scene::kClientSize}}) {
        SCOPED_TRACE(std::to_string(viewport.width) + " x " + std::to_string(viewport.height));
        page.ResizeViewport(viewport.width, viewport.height);
        const web::Canvas canvas = page.ReadCanvas();
        const web::Layout shown = page.ReadLayout();
        EXPECT_LE(shown.documentWidth, shown.viewportWidth) << "it scrolls sideways";
        EXPECT_LE(shown.documentHeight, shown.viewportHeight) << "it scrolls";
        EXPECT_EQ(canvas.backingWidth, canvas.width);
        EXPECT_EQ(canvas.backingHeight, canvas.height);
        if (viewport.canvasWidth == 0) {
            EXPECT_LT(canvas.width, opened);
        } else {
            EXPECT_EQ(canvas.width, viewport.canvasWidth);
        }
        // The program's window follows: its frame fills the canvas, clear colour in the corner.
        const pixels::Image frame = page.Pixels();
        ASSERT_GT(frame.width, 2);
        EXPECT_EQ(pixels::Rgb(frame.At(frame.width - 2, frame.height - 2)),
                  pixels::Rgb(scene::kClear))
            << pixels::Save(frame, "frame");
    }
}

struct Lack {
    const char* what;   // as the driver takes it
    const char* named;  // as the page names it
};

TEST(PageInABrowserLackingWhatItNeeds, SaysWhatIsMissingAndDoesNotStartTheProgram) {
    SKIP_UNLESS_RUN_IN(Browsers::ChromiumOnly);
    ASSERT_TRUE(PageBuilt(web::PagePath()));
    for (const Lack lack : {Lack{"webassembly", "WebAssembly"}, Lack{"canvas", "the canvas"}}) {
        SCOPED_TRACE(lack.what);
        web::View view;
        view.lacking = lack.what;
        web::PageSession page(view);
        // Time for a program that should not have started to show a frame.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const web::PageStatus status = page.ReadStatus();
        EXPECT_EQ(status.text, std::string("This browser has ") + lack.named +
                                   " turned off or does not have it. Open the page in a current "
                                   "Firefox, Chrome, Edge or Safari, or turn it on.");
        EXPECT_EQ(status.exitCode, std::nullopt);
        EXPECT_EQ(page.Frames(), 0);
    }
}

// Where WebGL is drawn on the CPU, the software device costs less, so the machine's choice
// takes it there, as on the desktop; it takes OpenGL only where a GPU draws WebGL. The page asks
// which renderer draws WebGL while the program's code compiles, not after.
TEST(PageWithNoDeviceNamed, DrawsWithWebGlOnlyWhereAGpuDrawsIt) {
    ASSERT_TRUE(PageBuilt(web::PagePath()));
    web::PageSession page(web::View{});
    const std::string renderer = page.Renderer();
    ASSERT_FALSE(renderer.empty()) << "this browser has no WebGL 2";
    // The rasterisers on the CPU that browsers draw WebGL on without a GPU.
    const bool onCpu = renderer.find("SwiftShader") != std::string::npos ||
                       renderer.find("llvmpipe") != std::string::npos;
    EXPECT_EQ(page.ReadCanvas().context, onCpu ? "2d" : "webgl2")
        << "WebGL 2 draws on " << renderer;
    const web::Watched watched = page.ReadWatched();
    ASSERT_TRUE(watched.webGlAskedMs && watched.compiledMs);
    EXPECT_LT(*watched.webGlAskedMs, *watched.compiledMs) << "asked once the code had compiled";
}

// When served, the page asks its server for nothing but itself: its icon is inside it. Its
// WebAssembly is decoded in place, not fetched again from its data: address.
TEST(PageServed, AsksForNothingButItself) {
    ASSERT_TRUE(PageBuilt(web::PagePath()));
    web::View view;
    view.served = true;
    web::PageSession page(view);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time for an icon's request
    EXPECT_EQ(page.Requests(), "/" + std::filesystem::path(web::PagePath()).filename().string());
    EXPECT_EQ(page.ReadWatched().fetches, 0);
}

// In a browser with WebGL turned off (the test program run with MOUSEPICKING_WEBGL=off), the
// OpenGL device the address names cannot be made: the page says so, goes on answering, and
// ends as it would with a device, Escape included.
class PageWithoutWebGl : public ::testing::TestWithParam<Ending> {};

TEST_P(PageWithoutWebGl, SaysTheDeviceIsUnavailableGoesOnAnsweringAndEnds) {
    ASSERT_TRUE(PageBuilt(web::PagePath()));
    web::View view = ViewOf(*GetParam().layout, "opengl");
    view.firstFrame = false;
    web::PageSession page(view);
    ASSERT_EQ(page.Renderer(), "") << "this browser has WebGL 2";
    const web::PageStatus said = page.WaitStatus("3D device unavailable: ");
    EXPECT_NE(said.text.find("WebGL 2"), std::string::npos) << said.text;
    // About 15 at 60 frames a second; none where the program holds the page's thread.
    EXPECT_GT(page.Ticks(250).animationFrames, 5) << "the page does not answer";
    EXPECT_EQ(page.Frames(), 0);
    ExpectEnded(page, End(page, GetParam()));
}

// Escape from the keyboard, and the end button from a finger.
const Ending kEndingsWithoutADevice[] = {kEndings[1], kEndings[3]};

INSTANTIATE_TEST_SUITE_P(Endings, PageWithoutWebGl, ::testing::ValuesIn(kEndingsWithoutADevice),
                         [](const ::testing::TestParamInfo<Ending>& param) {
                             return std::string(param.param.escape ? "Escape" : "EndTapped");
                         });

TEST(PageWithoutWebGlAndNoDeviceNamed, DrawsWithTheSoftwareDevice) {
    ASSERT_TRUE(PageBuilt(web::PagePath()));
    web::PageSession page(web::View{});
    ASSERT_EQ(page.Renderer(), "") << "this browser has WebGL 2";
    EXPECT_EQ(page.ReadCanvas().context, "2d");
    EXPECT_GT(page.Frames(), 0);
}

}  // namespace
