// The real program with its font's file cut short or damaged, before it starts or while it
// runs (as cp over it does). The text is drawn from what was read, or it is left out with one
// line that says why. Either way the program draws on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "program_on_x.h"

namespace {

using e2e::ExitedWith;
using e2e::LinesOf;
using e2e::milliseconds;
using e2e::ProgramOnX;

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

const std::string kSoftwareSet = e2e::DeviceSetLine("software");

// The face fontconfig finds for the overlay's font here.
std::string FaceOfTheOverlay() {
    std::string path;
    if (FILE* match = popen("fc-match -f '%{file}' Arial:bold", "r")) {
        char buffer[512];
        while (size_t read = fread(buffer, 1, sizeof buffer, match)) path.append(buffer, read);
        pclose(match);
    }
    return path;
}

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t BigEndian32(const Bytes& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes.at(at + i));
    return value;
}

// The first half of the file, as a copy cut short leaves it.
Bytes HalfOf(Bytes face) {
    face.resize(face.size() / 2);
    return face;
}

// The face with every glyph's offset in its table of glyph offsets (a TrueType face's loca)
// moved past the end of the glyphs; empty when the face has no such table.
Bytes WithBrokenGlyphOffsets(Bytes face) {
    const uint32_t tables = BigEndian32(face, 4) >> 16;
    for (uint32_t table = 0; table < tables; ++table) {
        const size_t record = 12 + 16 * size_t{table};
        if (std::string(&face.at(record), 4) != "loca") continue;
        const uint32_t offset = BigEndian32(face, record + 8);
        const uint32_t length = BigEndian32(face, record + 12);
        for (uint32_t at = 4; at + 4 <= length; at += 4) {
            for (size_t i = 0; i < 4; ++i) face.at(offset + at + i) = i == 0 ? 0x7F : '\xF0';
        }
        return face;
    }
    return {};
}

// The program with fontconfig's configuration of its own: one folder, holding a copy of the
// overlay's face, and fontconfig's cache beside it.
class FontFileTest : public ProgramOnX {
protected:
    void SetUp() override {
        ProgramOnX::SetUp();
        const std::string original = FaceOfTheOverlay();
        ASSERT_FALSE(original.empty()) << "fontconfig finds no face for Arial bold";
        original_ = ReadAll(original);
        ASSERT_GT(original_.size(), 1000u) << original;
        const fs::path fonts = fs::path(folder_.Path()) / "fonts";
        fs::create_directories(fonts);
        face_ = fonts / fs::path(original).filename();
        configuration_ = fs::path(folder_.Path()) / "fonts.conf";
        std::ofstream(configuration_) << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>"
                                      << fonts.string() << "</dir>\n<cachedir>" << folder_.Path()
                                      << "/cache</cachedir>\n</fontconfig>\n";
    }

    void WriteFace(const Bytes& bytes) {
        std::ofstream(face_, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    void StartWithTheFace() {
        Start("software", "", "", {{"FONTCONFIG_FILE", configuration_.string()}});
    }

    e2e::TempDir folder_;
    Bytes original_;
    fs::path face_;
    fs::path configuration_;
};

// The overlay's first second shows " 0" frames per second; the next one's digits, drawn for
// the first time, come after the file was cut. A face mapped from its file would fault there.
TEST_F(FontFileTest, CutShortWhileTheProgramRunsTheTextIsStillDrawn) {
    WriteFace(original_);
    StartWithTheFace();
    ASSERT_TRUE(FindWindow());
    ASSERT_TRUE(ShowsTheScene("before"));
    ASSERT_GT(TextPixels(), 100) << Diagnostics();
    WriteFace({});
    usleep(2500 * 1000);  // long enough for two new frame-rate numbers
    ASSERT_TRUE(program_->Running()) << Diagnostics();
    EXPECT_GT(TextPixels(), 100) << x_->SavePng(x_->Grab(e2e::kClientArea), "after");
    EXPECT_EQ(Close(), ExitedWith(0)) << Diagnostics();
    EXPECT_EQ(program_->StderrText(), kSoftwareSet + "\n");
}

struct Damage {
    const char* name;
    std::function<Bytes(Bytes)> of;
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedFaceTest : public FontFileTest, public ::testing::WithParamInterface<Damage> {};

// As for a face that is not there: one line, and the scene without the text.
TEST_P(DamagedFaceTest, IsSaidInOneLineAndTheTextLeftOut) {
    const Bytes damaged = GetParam().of(original_);
    ASSERT_FALSE(damaged.empty()) << "the face has no table of glyph offsets";
    WriteFace(damaged);
    StartWithTheFace();
    ASSERT_TRUE(FindWindow());
    EXPECT_TRUE(ShowsTheScene("client-area"));
    EXPECT_EQ(TextPixels(), 0);
    EXPECT_EQ(Close(), ExitedWith(0)) << Diagnostics();
    const std::vector<std::string> lines = LinesOf(program_->StderrText());
    ASSERT_EQ(lines.size(), 2u) << Diagnostics();
    EXPECT_EQ(lines[0], kSoftwareSet);
    EXPECT_EQ(lines[1], "the font face found for \"Arial\" (" + face_.string() +
                            ") is damaged; text is not drawn");
}

INSTANTIATE_TEST_SUITE_P(Before, DamagedFaceTest,
                         ::testing::Values(Damage{"HalfOfIt", HalfOf},
                                           Damage{"BrokenGlyphOffsets", WithBrokenGlyphOffsets}),
                         [](const ::testing::TestParamInfo<Damage>& damage) {
                             return std::string(damage.param.name);
                         });

}  // namespace
