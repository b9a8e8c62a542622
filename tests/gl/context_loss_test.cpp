// The whole program on the OpenGL device while its GL context is taken away and a new one given
// back, as a browser may do to a page's. Meanwhile the program runs on and draws nothing. Once
// the context is back, every GL object is made again and the frames are those drawn before,
// also where the frame is drawn off-screen and stretched.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <ostream>
#include <string>

#include "testing.h"
#include "tests/support/cross_device.h"
#include "tests/support/devices.h"
#include "tests/support/pixels.h"
#include "tests/support/scene.h"

namespace {

struct Client {
    const char* name;
    int width, height;
};

void PrintTo(const Client& client, std::ostream* out) { *out << client.name; }

const Client kClients[] = {
    {"AtTheBackBufferSize", scene::kClientSize, scene::kClientSize},
    {"Stretched", 800, 500},
};

// Away from every sphere and from the overlay, so that the cursor picks nothing.
const scene::Pixel kNothingThere{450, 450};

class GlContextLossTest : public ::testing::TestWithParam<Client> {
protected:
    void TearDown() override { headless::EndProcess(); }

    // Headless windows open with their client area at (100, 100) on the screen.
    static void MoveCursorTo(scene::Pixel client) {
        headless::MoveCursor(100 + client.x, 100 + client.y);
    }

    devices::Forced forced_{"opengl"};
};

// The clock stands still, so the overlay says the same in every frame. Each change of the
// cursor shows two frames later.
TEST_P(GlContextLossTest, FramesAfterTheContextIsBackAreThoseDrawnBefore) {
    const int w = GetParam().width, h = GetParam().height;
    const scene::Pixel onB = scene::Centre(scene::kSphereB, w, h);
    const scene::Pixel nothing{kNothingThere.x * w / scene::kClientSize,
                               kNothingThere.y * h / scene::kClientSize};
    headless::Image onNothingBefore, onBBefore, onNothingAfter, onBAfter;
    int shownWhileLost = 0;
    headless::Script script;
    script.beforePump = [](int pump) {
        if (pump == 1) headless::SetTickCount(1000);
    };
    script.afterPresent = [&](int frame) {
        headless::Image lost;
        switch (frame) {
            case 1:
                headless::ResizeClient(w, h);
                MoveCursorTo(nothing);
                break;
            case 3:
                EXPECT_TRUE(headless::ReadFrame(&onNothingBefore));
                MoveCursorTo(onB);
                break;
            case 5:
                EXPECT_TRUE(headless::ReadFrame(&onBBefore));
                headless::LoseGlContext();
                break;
            case 6:  // the cursor moves on while the context is lost
                MoveCursorTo(nothing);
                break;
            case 9:
                headless::RestoreGlContext();
                break;
            case 10:
                EXPECT_TRUE(headless::ReadFrame(&onNothingAfter));
                MoveCursorTo(onB);
                break;
            case 12:
                EXPECT_TRUE(headless::ReadFrame(&onBAfter));
                headless::RequestClose();
                break;
        }
        if (frame > 5 && frame <= 9) shownWhileLost += headless::ReadFrame(&lost);
    };
    const headless::Run run = headless::RunWinMain(script);
    ASSERT_EQ(run.device, "opengl");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.frames, 12);
    EXPECT_EQ(shownWhileLost, 0) << "frames shown while the context was lost";
    EXPECT_EQ(run.glErrors, 0);
    ASSERT_EQ(onBBefore.width, w);
    ASSERT_GT(cross_device::CountInScene(onBBefore, scene::kHovered), 0)
        << "no sphere is lit under the cursor; " << pixels::Save(onBBefore, "on-B-before");
    EXPECT_TRUE(pixels::SameImage(onNothingAfter, onNothingBefore, pixels::kExact, "on nothing"));
    EXPECT_TRUE(pixels::SameImage(onBAfter, onBBefore, pixels::kExact, "on sphere B"));
}

// Otherwise every check of GL's errors would miss the errors made after a loss.
TEST(ContextGivenBack, CountsItsErrorsForTheRun) {
    devices::Forced forced("opengl");
    headless::Script script;
    script.afterPresent = [](int frame) {
        if (frame == 1) headless::LoseGlContext();
        if (frame == 2) headless::RestoreGlContext();
        if (frame == 3) glEnable(0x7FFF);  // no such capability: GL_INVALID_ENUM
        if (frame == 4) headless::RequestClose();
    };
    ::testing::internal::CaptureStderr();
    const headless::Run run = headless::RunWinMain(script);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(run.device, "opengl");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.glErrors, 1) << said;
    headless::EndProcess();
}

INSTANTIATE_TEST_SUITE_P(Clients, GlContextLossTest, ::testing::ValuesIn(kClients),
                         [](const ::testing::TestParamInfo<Client>& client) {
                             return std::string(client.param.name);
                         });

}  // namespace
