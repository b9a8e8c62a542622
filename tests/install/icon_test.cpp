// The icon's committed renderings checked against its SVG: each PNG against what
// scripts/render-icons.sh renders now, and the window icon's words against the pixels of the
// PNG of their size.
#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>

#include "tests/install/app_files.h"
#include "tests/install/tool.h"

namespace host {
extern const int kWindowIconSize;
extern const std::uint32_t kWindowIconPixels[];
}  // namespace host

namespace {

using installed::Describe;
using installed::IconPng;
using installed::RunTool;
using installed::Setting;
using installed::ToolRun;

std::string Hex(std::uint32_t word) {
    std::ostringstream text;
    text << "0x" << std::hex << std::setfill('0') << std::setw(8) << word;
    return text.str();
}

TEST(Icon, EachPngIsTheSvgAsRenderedNow) {
    const std::string source = Setting("SOURCE_DIR");
    const std::string rendered = e2e::OutputDir() + "/rendered";
    const e2e::Command render{source + "/scripts/render-icons.sh", {rendered}, {}};
    const ToolRun run = RunTool(render);
    ASSERT_TRUE(run.Succeeded()) << Describe(render, run);
    for (int size : installed::kIconSizes) {
        SCOPED_TRACE(IconPng(size));
        const std::string difference =
            e2e::OutputDir() + "/difference-" + std::to_string(size) + ".png";
        // Counts the pixels more than a few levels apart; its status is 1 when there are any.
        const std::string committed = source + "/data/" + IconPng(size);
        const e2e::Command compare{
            "compare",
            {"-metric", "AE", "-fuzz", "3%", committed, rendered + "/data/" + IconPng(size),
             difference},
            {}};
        const ToolRun compared = RunTool(compare);
        ASSERT_TRUE(compared.Succeeded() || compared.exit == e2e::ExitedWith(1))
            << Describe(compare, compared);
        // Renderers of other versions may smooth a few edges differently; a changed drawing
        // changes whole lines.
        const double apart = std::stod(compared.errors);
        EXPECT_LE(apart, size * size / 100)
            << "the committed PNG is not the SVG rendered: run scripts/render-icons.sh; rendered "
               "under "
            << rendered << ", their difference in " << difference;
    }
}

// As X11's _NET_WM_ICON and SDL's ARGB8888 surfaces take them: alpha in the top byte, not
// premultiplied, rows from the top.
TEST(Icon, WindowIconHoldsThePixelsOfThePngOfItsSize) {
    const int size = host::kWindowIconSize;
    const std::string png = Setting("SOURCE_DIR") + "/data/" + IconPng(size);
    const e2e::Command decode{"convert", {png, "-depth", "8", "rgba:-"}, {}};
    const ToolRun run = RunTool(decode);
    ASSERT_TRUE(run.Succeeded()) << Describe(decode, run);
    ASSERT_EQ(run.output.size(), static_cast<size_t>(size * size * 4)) << png;
    int wrong = 0;
    for (int i = 0; i < size * size; ++i) {
        const auto channel = [&](int c) {
            return std::uint32_t(std::uint8_t(run.output[4 * i + c]));
        };
        const std::uint32_t expected =
            channel(3) << 24 | channel(0) << 16 | channel(1) << 8 | channel(2);
        if (host::kWindowIconPixels[i] == expected) continue;
        if (++wrong <= 5) {
            ADD_FAILURE() << "pixel (" << i % size << ", " << i / size << "): "
                          << Hex(host::kWindowIconPixels[i]) << ", the PNG has " << Hex(expected);
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels differ: run scripts/render-icons.sh";
}

}  // namespace
