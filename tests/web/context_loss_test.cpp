// The page on the OpenGL device in headless Chromium while the browser takes its WebGL context
// away (WEBGL_lose_context): the status line says the 3D view is being restored, the program
// runs on and Escape still ends it; once the context is given back the frames are the
// software device's headless ones again, the sphere under the pointer lit, with no error on
// the console; and a context that never comes back is said to be gone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "page_session.h"
#include "testing.h"
#include "tests/support/cross_device.h"
#include "tests/support/devices.h"
#include "tests/support/pixels.h"
#include "tests/support/program_frame.h"
#include "tests/support/scene.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the status line says, as page.js says it.
const char kRestoring[] = "The 3D view was lost and is being restored\u2026";
const char kNotRestored[] =
    "The browser has not restored the 3D view. Reload the page to start the program again.";
const char kEnded[] = "The program has ended (exit code 0).";
// How long the page waits for the context to come back before it says it has not.
const auto kPageWaitsForRestore = std::chrono::seconds(3);

struct Client {
    const char* name;
    int width, height;  // the canvas's CSS size
};

void PrintTo(const Client& client, std::ostream* out) { *out << client.name; }

const Client kClients[] = {
    {"IntoTheCanvas", scene::kClientSize, scene::kClientSize},
    {"Stretched", 800, 500},  // through a back buffer of the device's own
};

// The console's lines that tell of a GL error or an uncaught exception: WebGL's warnings,
// ANGLE's errors and the page's errors, one a line.
std::string ErrorsLogged(const std::string& log) {
    std::istringstream lines(log);
    std::string errors;
    for (std::string line; std::getline(lines, line);) {
        for (const char* sign : {"WebGL:", "GL_INVALID", "GL_OUT_OF_MEMORY", "page error:"}) {
            if (line.find(sign) != std::string::npos) {
                errors += line + "\n";
                break;
            }
        }
    }
    return errors;
}

// The page opened on the OpenGL device, the canvas drawn by WebGL 2.
class PageContextLossTest : public ::testing::Test {
protected:
    void SetUp() override { Open(scene::kClientSize, scene::kClientSize); }

    void Open(int width, int height) {
        const std::string path = web::PagePath();
        ASSERT_TRUE(std::filesystem::exists(path))
            << "no page at \"" << path << "\": build it with `cmake --workflow --preset web`";
        page_ = std::make_unique<web::PageSession>(path, web::View{1, 1000, 800, "", "opengl"},
                                                   "context-loss");
        if (width != scene::kClientSize || height != scene::kClientSize)
            page_->Resize(width, height);
        ASSERT_EQ(page_->ReadCanvas().context, "webgl2") << "the page drew on another device";
    }

    // The status once it says `text`, or as it is when the time is up.
    web::PageStatus StatusOnceItSays(const std::string& text, Clock::duration within) {
        const auto deadline = Clock::now() + within;
        web::PageStatus status = page_->ReadStatus();
        while (status.text != text && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            status = page_->ReadStatus();
        }
        return status;
    }

    // Frames go on being presented, one an animation frame, and Escape ends the program.
    void ExpectTheProgramRunsOnAndEndsOnEscape() {
        const int frames = page_->Frames();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_GT(page_->Frames(), frames) << "the program's loop stopped";
        page_->KeyDown("Escape");
        const web::PageStatus ended = page_->WaitEnded();
        page_->KeyUp("Escape");
        EXPECT_EQ(ended.text.rfind(kEnded, 0), 0u) << ended.text;
        EXPECT_EQ(ended.exitCode, 0);
    }

    std::unique_ptr<web::PageSession> page_;
};

TEST_F(PageContextLossTest, WhileLostTheStatusSaysTheViewIsBeingRestoredAndTheProgramRunsOn) {
    page_->LoseContext();
    const web::PageStatus status = page_->ReadStatus();
    EXPECT_EQ(status.text, kRestoring);
    EXPECT_EQ(status.exitCode, std::nullopt);
    ExpectTheProgramRunsOnAndEndsOnEscape();
    EXPECT_EQ(ErrorsLogged(page_->Log()), "");
}

TEST_F(PageContextLossTest, AContextNeverGivenBackIsSaidToBeGone) {
    page_->LoseContext();
    EXPECT_EQ(page_->ReadStatus().text, kRestoring);
    EXPECT_EQ(StatusOnceItSays(kNotRestored, 2 * kPageWaitsForRestore).text, kNotRestored);
    ExpectTheProgramRunsOnAndEndsOnEscape();
    EXPECT_EQ(ErrorsLogged(page_->Log()), "");
}

class PageContextRestoredTest : public PageContextLossTest,
                                public ::testing::WithParamInterface<Client> {
protected:
    void SetUp() override { Open(GetParam().width, GetParam().height); }
};

// The pointer moves onto sphere B, the large one, only once the context is back, so that the
// frame shows what the program drew on the new context alone.
TEST_P(PageContextRestoredTest, TheFramesAfterItAreTheHeadlessOnesWithTheSphereUnderThePointerLit) {
    const int w = GetParam().width, h = GetParam().height;
    const scene::Pixel onB = scene::Centre(scene::kSphereB, w, h);
    page_->MoveTo(450 * w / scene::kClientSize, 450 * h / scene::kClientSize);  // on no sphere
    const auto lost = Clock::now();
    page_->LoseContext();
    const int framesLost = page_->Frames();
    page_->RestoreContext();
    EXPECT_GT(page_->Frames(), framesLost);
    EXPECT_EQ(page_->ReadStatus().text, "");
    page_->MoveTo(onB.x, onB.y);

    // Where the headless frame has sphere B lit, as the comparison checks.
    const pixels::Image shown = page_->Pixels();
    EXPECT_GT(cross_device::CountInScene(shown, scene::kHovered), 0)
        << "no sphere is lit under the pointer; " << pixels::Save(shown, "shown");
    const pixels::Image expected = program_frame::Drawn(devices::kReference, w, h, onB.x, onB.y);
    headless::EndProcess();
    EXPECT_TRUE(cross_device::SameShot(cross_device::WithoutFrameRate(shown), "opengl",
                                       cross_device::WithoutFrameRate(expected),
                                       devices::kReference));

    std::this_thread::sleep_until(lost + kPageWaitsForRestore + std::chrono::milliseconds(500));
    EXPECT_EQ(page_->ReadStatus().text, "") << "said to be gone once it was back";
    ExpectTheProgramRunsOnAndEndsOnEscape();  // deleting what the device made again
    EXPECT_EQ(ErrorsLogged(page_->Log()), "");
}

INSTANTIATE_TEST_SUITE_P(Clients, PageContextRestoredTest, ::testing::ValuesIn(kClients),
                         [](const ::testing::TestParamInfo<Client>& client) {
                             return std::string(client.param.name);
                         });

}  // namespace
