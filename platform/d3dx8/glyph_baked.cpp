// Strikes from the tables bake_strikes wrote when the program was built.
#include <algorithm>

#include "d3dx8/baked_strikes.h"
#include "d3dx8/glyph_cache.h"

namespace d3dx8 {
namespace {

class BakedGlyphs final : public GlyphBitmaps {
public:
    explicit BakedGlyphs(const BakedStrike& strike) : strike_(strike) {}

    // Leaves atlasX and atlasY at zero; Strike::Place sets them when it copies the coverage into
    // the atlas.
    Glyph Render(unsigned char character, std::vector<uint8_t>* coverage) override {
        const BakedGlyph& baked = strike_.glyphs[character];
        Glyph glyph;
        glyph.width = baked.width;
        glyph.height = baked.height;
        glyph.left = baked.left;
        glyph.top = baked.top;
        glyph.advance = baked.advance;
        const uint8_t* first = strike_.coverage + baked.coverage;
        // A glyph with no pixels has a zero product, so the coverage comes out empty, as
        // GlyphBitmaps requires.
        coverage->assign(first, first + static_cast<size_t>(glyph.width) * glyph.height);
        return glyph;
    }

private:
    // Refers to an entry of kBakedStrikes, which lasts as long as the program, so nothing is
    // copied or owned.
    const BakedStrike& strike_;
};

// Builds the same key type as a LOGFONTA does, so face names compare as text and not as pointers.
StrikeKey KeyOf(const BakedStrike& strike) {
    return StrikeKey{strike.face, strike.height, strike.weight, strike.italic, strike.antialiased};
}

class BakedSource final : public StrikeSource {
public:
    // The match is exact: a height or weight that was not baked gives null, not the nearest
    // strike. The reason is left unset, so FindStrike words its own message. It also keeps the
    // answer, null included, so this linear search runs once for each key.
    std::unique_ptr<Strike> Open(const StrikeKey& key, std::string*) override {
        const BakedStrike* end = kBakedStrikes + kBakedStrikeCount;
        const BakedStrike* found = std::find_if(
            kBakedStrikes, end, [&](const BakedStrike& strike) { return KeyOf(strike) == key; });
        if (found == end) return nullptr;
        return std::make_unique<Strike>(std::make_unique<BakedGlyphs>(*found), found->ascent,
                                        found->lineHeight);
    }
};

}  // namespace

std::unique_ptr<StrikeSource> BakedStrikes() { return std::make_unique<BakedSource>(); }

}  // namespace d3dx8
