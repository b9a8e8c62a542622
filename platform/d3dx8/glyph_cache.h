// Faces found through fontconfig and rasterised by FreeType, kept for the whole process: one
// strike per face, size, weight and quality, each filling its own coverage atlas as glyphs
// are first asked for. Creating a font object is then a table look-up.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "win32/win32.h"

struct FT_FaceRec_;

namespace d3dx8 {

// One rasterised character. Offsets run from the pen, on the baseline, to the bitmap's
// top-left corner, y downwards.
struct Glyph {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int advance = 0;
    int atlasX = 0;
    int atlasY = 0;
};

class Strike {
public:
    Strike(FT_FaceRec_* face, const LOGFONTA& font);
    ~Strike();
    Strike(const Strike&) = delete;
    Strike& operator=(const Strike&) = delete;

    int ascent() const { return ascent_; }
    int lineHeight() const { return lineHeight_; }

    // Rasterises the character on first use. The text is ANSI, read as Latin-1; control
    // characters have no glyph and no advance.
    const Glyph& GlyphOf(unsigned char character);

    const uint8_t* atlas() const { return atlas_.data(); }
    int atlasWidth() const { return atlasWidth_; }
    int atlasHeight() const { return atlasHeight_; }
    // Unique across every atlas of the process, so equal versions mean equal contents.
    uint64_t atlasVersion() const { return atlasVersion_; }

private:
    static constexpr int kMinAtlasWidth = 256;

    Glyph Rasterise(unsigned char character);
    void Place(Glyph* glyph);

    FT_FaceRec_* face_;
    bool antialiased_;
    int ascent_ = 0;
    int lineHeight_ = 0;
    Glyph glyphs_[256];
    bool rasterised_[256] = {};
    std::vector<uint8_t> atlas_;
    int atlasWidth_ = 0;
    int atlasHeight_ = 0;
    int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;  // where the next glyph goes
    uint64_t atlasVersion_ = 0;
};

// Reads the font configuration and starts FreeType, as the first font does otherwise: some
// milliseconds of fontconfig's parsing, which a start-up can spend while it waits for
// something else. From one thread at a time, and never while another uses a font.
void LoadFontLibrary();

// The strike for a font description; null when no face can be found or loaded (said once on
// standard error). Strikes live until EndProcess.
Strike* FindStrike(const LOGFONTA& font);

// The end of the process: every face, strike and the font configuration go.
void EndProcess();

}  // namespace d3dx8
