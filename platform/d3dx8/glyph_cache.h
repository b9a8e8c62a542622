// Strikes kept for the whole process: one per face, size, weight and quality, each filling its
// own coverage atlas as glyphs are first asked for. Creating a font object is then a table
// look-up. Where the glyphs come from is a strike source: fontconfig and FreeType on the
// desktop (glyph_freetype.cpp), tables baked when the program was built in the browser, which
// has neither (glyph_baked.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win32/win32.h"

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

// What tells strikes apart: descriptions with equal keys share one.
struct StrikeKey {
    std::string face;
    LONG height;
    LONG weight;  // FW_DONTCARE is taken as FW_NORMAL
    bool italic;
    bool antialiased;
};
bool operator<(const StrikeKey& a, const StrikeKey& b);
bool operator==(const StrikeKey& a, const StrikeKey& b);
StrikeKey KeyOf(const LOGFONTA& font);

// Where one strike's glyphs come from.
class GlyphBitmaps {
public:
    virtual ~GlyphBitmaps() = default;
    // The character's metrics, its atlas place unset, and its coverage: one byte a pixel,
    // width * height of them row by row, left empty for a glyph of no pixels. Out of memory,
    // throws std::bad_alloc.
    virtual Glyph Render(unsigned char character, std::vector<uint8_t>* coverage) = 0;
};

class Strike {
public:
    Strike(std::unique_ptr<GlyphBitmaps> bitmaps, int ascent, int lineHeight);
    Strike(const Strike&) = delete;
    Strike& operator=(const Strike&) = delete;

    int ascent() const { return ascent_; }
    int lineHeight() const { return lineHeight_; }

    // Renders the character on first use. The text is ANSI, read as Latin-1; control
    // characters have no glyph and no advance. Out of memory, throws std::bad_alloc and the
    // character is rendered at its next use.
    const Glyph& GlyphOf(unsigned char character);

    const uint8_t* atlas() const { return atlas_.data(); }
    int atlasWidth() const { return atlasWidth_; }
    int atlasHeight() const { return atlasHeight_; }
    // Unique across every atlas of the process, so equal versions mean equal contents.
    uint64_t atlasVersion() const { return atlasVersion_; }

private:
    static constexpr int kMinAtlasWidth = 256;

    Glyph Render(unsigned char character);
    void Place(Glyph* glyph);

    std::unique_ptr<GlyphBitmaps> bitmaps_;
    int ascent_;
    int lineHeight_;
    Glyph glyphs_[256];
    bool rendered_[256] = {};
    std::vector<uint8_t> atlas_;
    int atlasWidth_;
    int atlasHeight_ = 0;
    int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;  // where the next glyph goes
    uint64_t atlasVersion_ = 0;
};

// Where a process's strikes come from.
class StrikeSource {
public:
    virtual ~StrikeSource() = default;
    // Null when there is no face for the key, with *whyNone set when there is one but it
    // cannot be read. Out of memory, throws std::bad_alloc, so that the key is tried again.
    virtual std::unique_ptr<Strike> Open(const StrikeKey& key, std::string* whyNone) = 0;
};
std::unique_ptr<StrikeSource> FreeTypeStrikes();
std::unique_ptr<StrikeSource> BakedStrikes();

// Reads the font configuration and starts FreeType, as the first font does otherwise: some
// milliseconds of fontconfig's parsing, which a start-up can spend while it waits for
// something else. From one thread at a time, and never while another uses a font.
void LoadFontLibrary();

// The strike for a font description; null when no face can be found or loaded (said once on
// standard error). Strikes live until EndProcess. Out of memory, throws std::bad_alloc and
// keeps nothing, so that the next call tries again.
Strike* FindStrike(const LOGFONTA& font);

// For tests of a source this build does not take for itself: until EndProcess the strikes
// come from `source`.
void UseStrikeSource(std::unique_ptr<StrikeSource> source);

// The end of the process: every strike and its source go.
void EndProcess();

}  // namespace d3dx8
