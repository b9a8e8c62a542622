// The program's window as task lists and docks see it on X11, under jwm with a task list, on
// each 3D device: the class its desktop entry names, its caption and icon name, the icon it
// carries, and that icon shown in jwm's task list.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Before Xlib, whose None macro breaks the device's headers.
#include "tests/support/pixels.h"

#include <X11/Xlib.h>

#include "host/sdl/window_icon.h"
#include "program_look.h"
#include "tests/install/app_files.h"
#include "tests/support/devices.h"
#include "x_session.h"

namespace {

using e2e::kStartTimeout;
using e2e::kTitle;
using e2e::milliseconds;
using e2e::Rect;
using e2e::Rgb;
using installed::kAppId;

// The desktop entry's Name.
const char kProgramName[] = "Mouse Picking";

// A tray of jwm's at the screen's top-left corner holding nothing but a task list.
const Rect kTray{0, 0, 320, 32};
const std::string kTrayConfiguration =
    "<Tray x=\"" + std::to_string(kTray.x) + "\" y=\"" + std::to_string(kTray.y) +
    "\" width=\"" + std::to_string(kTray.width) + "\" height=\"" +
    std::to_string(kTray.height) + "\" autohide=\"off\"><TaskList/></Tray>";

const milliseconds kTrayTimeout(5000);
const milliseconds kPollInterval(10);

// The colours of the icon's spheres, as a task list shows them scaled down: near enough to
// tell them from the generic icon of a window without one (white on the button's blue).
struct IconColour {
    const char* name;
    Rgb colour;
    int atLeast;  // pixels, out of the about 20 x 20 the icon is drawn at
};
const IconColour kIconColours[] = {
    {"the large sphere's yellow", {0xFF, 0xFF, 0x00}, 10},
    {"the small sphere's red", {0xFF, 0x2A, 0x1A}, 5},
};
const int kIconColourTolerance = 48;

int CountNear(const e2e::Image& image, Rgb colour) {
    int count = 0;
    for (const Rgb pixel : image.pixels) {
        if (std::abs(pixel.r - colour.r) <= kIconColourTolerance &&
            std::abs(pixel.g - colour.g) <= kIconColourTolerance &&
            std::abs(pixel.b - colour.b) <= kIconColourTolerance)
            ++count;
    }
    return count;
}

bool ShowsIconColours(const e2e::Image& image) {
    for (const IconColour& icon : kIconColours) {
        if (CountNear(image, icon.colour) < icon.atLeast) return false;
    }
    return true;
}

// The program on the named device, under jwm with a task list.
class IdentityUnderJwm : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        x_ = std::make_unique<e2e::XvfbServer>();
        jwm_ = e2e::StartWindowManager(*x_, "jwm", runtime_.Path(), kTrayConfiguration);
        program_ = std::make_unique<e2e::RunningProgram>(
            e2e::ProgramOn(*x_, runtime_.Path(), GetParam()), "mousepicking");
        const auto window = x_->FindViewableWindow(kTitle, kStartTimeout);
        ASSERT_TRUE(window.has_value()) << "no window shown\n" << program_->Report();
        window_ = *window;
        // Said when the device is made, before the window is shown.
        ASSERT_NE(program_->StderrText().find(std::string("3D device: ") + GetParam() +
                                              " (set by"),
                  std::string::npos)
            << "not on " << GetParam() << "\n" << program_->Report();
    }

    std::optional<e2e::Property> Read(const char* name) { return x_->ReadProperty(window_, name); }

    e2e::TempDir runtime_;
    std::unique_ptr<e2e::XvfbServer> x_;
    std::unique_ptr<e2e::RunningProgram> jwm_;
    std::unique_ptr<e2e::RunningProgram> program_;
    Window window_ = 0;
};

TEST_P(IdentityUnderJwm, ClassIsTheDesktopEntrysAndTheIconNameItsName) {
    struct Expected {
        const char* property;
        const char* type;
        std::string text;
    };
    const Expected expected[] = {
        // Instance and class, each ending in a null: the id that desktops match, and the name
        // that task lists grouping windows by class show.
        {"WM_CLASS", "STRING", std::string(kAppId) + '\0' + kProgramName + '\0'},
        // The caption stays the program's own.
        {"WM_NAME", "STRING", kTitle},
        {"_NET_WM_NAME", "UTF8_STRING", kTitle},
        {"WM_ICON_NAME", "STRING", kProgramName},
        {"_NET_WM_ICON_NAME", "UTF8_STRING", kProgramName},
    };
    for (const Expected& want : expected) {
        SCOPED_TRACE(want.property);
        const auto property = Read(want.property);
        ASSERT_TRUE(property.has_value()) << "not set";
        EXPECT_EQ(property->type, want.type);
        EXPECT_EQ(property->format, 8);
        EXPECT_EQ(property->text, want.text);
    }
}

TEST_P(IdentityUnderJwm, IconIsTheArtworksPixels) {
    const auto icon = Read("_NET_WM_ICON");
    ASSERT_TRUE(icon.has_value()) << "no icon";
    EXPECT_EQ(icon->type, "CARDINAL");
    ASSERT_EQ(icon->format, 32);
    // One image: its width, its height, then its pixels row by row.
    const int size = host::kWindowIconSize;
    ASSERT_EQ(icon->values.size(), 2u + size * size);
    EXPECT_EQ(icon->values[0], static_cast<unsigned long>(size));
    EXPECT_EQ(icon->values[1], static_cast<unsigned long>(size));
    pixels::Image shown{size, size, {}};
    for (size_t i = 2; i < icon->values.size(); ++i)
        shown.pixels.push_back(static_cast<uint32_t>(icon->values[i]));
    const pixels::Image artwork{
        size, size,
        std::vector<uint32_t>(host::kWindowIconPixels, host::kWindowIconPixels + size * size)};
    EXPECT_TRUE(pixels::SameImage(shown, artwork, pixels::kExact));
}

TEST_P(IdentityUnderJwm, TaskListShowsTheIcon) {
    // jwm draws the window's entry once it has read the icon.
    const auto deadline = std::chrono::steady_clock::now() + kTrayTimeout;
    e2e::Image tray = x_->Grab(kTray);
    while (!ShowsIconColours(tray) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollInterval);
        tray = x_->Grab(kTray);
    }
    const std::string saved = x_->SavePng(tray, "task-list");
    std::cout << "jwm's task list saved to " << saved << "\n";
    for (const IconColour& icon : kIconColours) {
        EXPECT_GE(CountNear(tray, icon.colour), icon.atLeast)
            << icon.name << " (" << icon.colour << ") is not in the task list, saved to "
            << saved << "\n"
            << jwm_->StderrText();
    }
}

INSTANTIATE_TEST_SUITE_P(EachDevice, IdentityUnderJwm, ::testing::ValuesIn(devices::kAll),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

}  // namespace
