// Strikes kept for the whole process: one per face, size, weight and quality. Each fills its
// own coverage atlas as glyphs are first asked for, so creating a font object is a table
// look-up. A strike source supplies the glyphs: fontconfig and FreeType on the desktop
// (glyph_freetype.cpp); in the browser, which has neither, tables baked when the program was
// built (glyph_baked.cpp).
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
    // Returns the character's metrics, with its atlas place unset, and fills its coverage: one
    // byte per pixel, width * height bytes row by row, empty for a glyph with no pixels.
    // Throws std::bad_alloc when memory runs out.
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
    // characters have no glyph and no advance. When memory runs out it throws std::bad_alloc,
    // and the character is rendered at its next use.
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
    // Null when there is no face for the key. *whyNone is set when a face exists but cannot be
    // read. When memory runs out it throws std::bad_alloc, so that the key is tried again.
    virtual std::unique_ptr<Strike> Open(const StrikeKey& key, std::string* whyNone) = 0;
};
std::unique_ptr<StrikeSource> FreeTypeStrikes();
std::unique_ptr<StrikeSource> BakedStrikes();

// Reads the font configuration and starts FreeType, which the first font does otherwise.
// fontconfig's parsing takes some milliseconds, which start-up can spend while it waits for
// something else. Call it from one thread at a time, never while another thread uses a font.
void LoadFontLibrary();

// The strike for a font description. Null when no face can be found or loaded; that is said
// once on standard error. Strikes live until EndProcess. When memory runs out it throws
// std::bad_alloc and keeps nothing, so that the next call tries again.
Strike* FindStrike(const LOGFONTA& font);

// For tests of a source this build does not use itself: until EndProcess, strikes come from
// `source`.
void UseStrikeSource(std::unique_ptr<StrikeSource> source);

// Ends the process: every strike and the strike source are dropped.
void EndProcess();

}  // namespace d3dx8
