// The strikes baked for the browser, checked against the desktop's, which FreeType draws at
// run time: the same glyphs to the byte, found by the same keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "d3dx8/baked_strikes.h"
#include "d3dx8/glyph_cache.h"

namespace {

// Value-initialising the LOGFONTA leaves each field not set here at zero, so two descriptions
// differ only in what the caller passed. snprintf cuts a long face name to fit and still ends it
// with a null.
LOGFONTA Description(const char* face, LONG height, LONG weight, BYTE italic, BYTE quality) {
    LOGFONTA font{};
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfItalic = italic;
    font.lfQuality = quality;
    std::snprintf(font.lfFaceName, LF_FACESIZE, "%s", face);
    return font;
}

// As overlay/frame_rate.cpp asks for it.
LOGFONTA ProgramFont() { return Description("Arial", 16, FW_BOLD, 0, ANTIALIASED_QUALITY); }

// Turns a baked entry back into a request, so that one description can be put to both sources. The
// flag maps to an explicit quality, never to DEFAULT_QUALITY.
LOGFONTA DescriptionOf(const d3dx8::BakedStrike& strike) {
    return Description(strike.face, strike.height, strike.weight, strike.italic,
                       strike.antialiased ? ANTIALIASED_QUALITY : NONANTIALIASED_QUALITY);
}

// The atlas position is left out: two strikes may pack their atlases differently and still hold
// the same glyph.
auto Metrics(const d3dx8::Glyph& glyph) {
    return std::make_tuple(glyph.width, glyph.height, glyph.left, glyph.top, glyph.advance);
}

// As ints, so that a failure prints them as numbers.
std::vector<int> Coverage(const d3dx8::Strike& strike, const d3dx8::Glyph& glyph) {
    std::vector<int> bytes;
    // The atlas is stored row by row, atlasWidth() bytes to a row, and the glyph's rectangle is
    // cut out of it. A glyph with no width or no height gives an empty vector, so blanks compare
    // equal.
    for (int y = 0; y < glyph.height; ++y) {
        const uint8_t* row =
            strike.atlas() + static_cast<size_t>(glyph.atlasY + y) * strike.atlasWidth();
        bytes.insert(bytes.end(), row + glyph.atlasX, row + glyph.atlasX + glyph.width);
    }
    return bytes;
}

class BakedStrikesTest : public ::testing::Test {
protected:
    // Runs after a test stopped by a failed ASSERT too. It matters because FindStrike and
    // UseStrikeSource are free functions whose state outlives a test body.
    void TearDown() override { d3dx8::EndProcess(); }
};

TEST_F(BakedStrikesTest, EachEqualsTheFreeTypeStrikeGlyphForGlyph) {
    // Without this, a count of zero would skip the loop and pass with nothing compared.
    ASSERT_EQ(d3dx8::kBakedStrikeCount, 2);
    // Opened directly rather than installed with UseStrikeSource, so FindStrike below still
    // answers from FreeType.
    std::unique_ptr<d3dx8::StrikeSource> baked = d3dx8::BakedStrikes();
    for (int n = 0; n < d3dx8::kBakedStrikeCount; ++n) {
        const LOGFONTA font = DescriptionOf(d3dx8::kBakedStrikes[n]);
        const std::string what = std::string(font.lfFaceName) + " " + std::to_string(font.lfHeight);
        d3dx8::Strike* drawn = d3dx8::FindStrike(font);  // this build's own: FreeType
        std::string whyNone;
        std::unique_ptr<d3dx8::Strike> served = baked->Open(d3dx8::KeyOf(font), &whyNone);
        // Both pointers are dereferenced next, so a missing strike has to end the test here.
        ASSERT_NE(drawn, nullptr) << what;
        ASSERT_NE(served, nullptr) << what;
        EXPECT_EQ(served->ascent(), drawn->ascent()) << what;
        EXPECT_EQ(served->lineHeight(), drawn->lineHeight()) << what;
        int inked = 0;
        // The cast to unsigned char keeps codes 128 to 255 from turning negative where char is
        // signed.
        for (int c = 0; c < 256; ++c) {
            const d3dx8::Glyph& expected = drawn->GlyphOf(static_cast<unsigned char>(c));
            const d3dx8::Glyph& glyph = served->GlyphOf(static_cast<unsigned char>(c));
            EXPECT_EQ(Metrics(glyph), Metrics(expected)) << what << ", character " << c;
            EXPECT_EQ(Coverage(*served, glyph), Coverage(*drawn, expected))
                << what << ", character " << c;
            // Adds 1 for a glyph with width. The count guards against two strikes that agree only
            // because both are blank.
            inked += expected.width > 0;
        }
        // Latin-1 has 189 printable characters besides its two spaces.
        EXPECT_GE(inked, 185) << what;
    }
}

TEST_F(BakedStrikesTest, FoundByTheDesktopsKeyRules) {
    struct Case {
        const char* what;
        LOGFONTA font;
        bool found;
    };
    // Starts from a description that is found and changes only fields the key ignores, so it must
    // still be found.
    LOGFONTA otherFields = ProgramFont();
    otherFields.lfWidth = 9;
    otherFields.lfCharSet = 1;
    otherFields.lfPitchAndFamily = 0x22;
    otherFields.lfUnderline = 1;
    // Each case expected to miss differs from a found one in a single field, so a miss points at
    // that field. In a LOGFONT a negative height is the character height and a positive one the
    // cell height, so 12 must not match -12.
    const Case cases[] = {
        {"the program's", ProgramFont(), true},
        {"fields the key leaves out", otherFields, true},
        {"the default quality, antialiased",
         Description("Arial", 16, FW_BOLD, 0, DEFAULT_QUALITY), true},
        {"no weight, the normal one", Description("Arial", -12, FW_DONTCARE, 1, NONANTIALIASED_QUALITY), true},
        {"any italic value", Description("Arial", -12, FW_NORMAL, 7, NONANTIALIASED_QUALITY), true},
        {"another height", Description("Arial", 17, FW_BOLD, 0, ANTIALIASED_QUALITY), false},
        {"the cell height for the character height",
         Description("Arial", 12, FW_NORMAL, 1, NONANTIALIASED_QUALITY), false},
        {"another weight", Description("Arial", 16, 600, 0, ANTIALIASED_QUALITY), false},
        {"italic", Description("Arial", 16, FW_BOLD, 1, ANTIALIASED_QUALITY), false},
        {"not antialiased", Description("Arial", 16, FW_BOLD, 0, NONANTIALIASED_QUALITY), false},
        {"another face", Description("Courier New", 16, FW_BOLD, 0, ANTIALIASED_QUALITY), false},
        {"no face", Description("", 16, FW_BOLD, 0, ANTIALIASED_QUALITY), false},
    };
    d3dx8::UseStrikeSource(d3dx8::BakedStrikes());
    for (const Case& c : cases) EXPECT_EQ(d3dx8::FindStrike(c.font) != nullptr, c.found) << c.what;
}

TEST_F(BakedStrikesTest, ADescriptionNotBakedHasNoStrikeAndSaysSoOnce) {
    d3dx8::UseStrikeSource(d3dx8::BakedStrikes());
    ::testing::internal::CaptureStderr();
    // The second 17 repeats a failed request, and 18 fails for the same face. The message names
    // the face alone, so three misses must leave one line.
    for (LONG height : {17, 18, 17}) {
        EXPECT_EQ(d3dx8::FindStrike(Description("Arial", height, FW_BOLD, 0, ANTIALIASED_QUALITY)), nullptr)
            << height;
    }
    // Looked up while stderr is still captured, so the exact comparison below also proves that a
    // hit after misses prints nothing.
    d3dx8::Strike* program = d3dx8::FindStrike(ProgramFont());
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(program, nullptr);
    EXPECT_EQ(errors, "no font face found for \"Arial\"; text is not drawn\n");
}

}  // namespace
