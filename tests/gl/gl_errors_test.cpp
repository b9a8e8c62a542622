// The OpenGL device counts the errors GL reports, so that every headless run can demand none.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include "testing.h"
#include "tests/support/devices.h"

namespace {

TEST(GlErrors, AnErrorInTheDevicesContextIsCountedForTheRun) {
    devices::Forced forced("opengl");
    headless::Install();
    headless::Script script;
    script.afterPresent = [](int frame) {
        if (frame == 1) glEnable(0x7FFF);  // no such capability: GL_INVALID_ENUM
        if (frame == 2) headless::RequestClose();
    };
    ::testing::internal::CaptureStderr();
    headless::Run run = headless::RunWinMain(script);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.glErrors, 1);
    EXPECT_NE(errors.find("OpenGL error"), std::string::npos) << errors;
    headless::EndProcess();
}

}  // namespace
