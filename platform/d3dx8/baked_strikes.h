// Strikes baked at build time by bake_strikes from the desktop's FreeType strikes: the tables
// of the source file it writes.
#pragma once

#include <cstdint>

#include "win32/win32.h"

namespace d3dx8 {

struct BakedGlyph {
    int16_t width, height, left, top, advance;
    uint32_t coverage;  // where its width * height bytes start in the strike's coverage
};

struct BakedStrike {
    // The strike's key, as KeyOf gives it:
    const char* face;
    LONG height;
    LONG weight;
    bool italic;
    bool antialiased;
    int ascent;
    int lineHeight;
    const BakedGlyph* glyphs;  // one for each character, 0x00 to 0xFF
    const uint8_t* coverage;
};

extern const BakedStrike kBakedStrikes[];
extern const int kBakedStrikeCount;

}  // namespace d3dx8
