// A build with no font faces: every font description is said to have none, once.
#include <cstdio>
#include <string>

#include "d3dx8/glyph_cache.h"

namespace d3dx8 {

static bool g_saidNoFace = false;

const Glyph& Strike::GlyphOf(unsigned char character) { return glyphs_[character]; }

void LoadFontLibrary() {}

Strike* FindStrike(const LOGFONTA& font) {
    if (!g_saidNoFace)
        std::fprintf(stderr, "no font face found for \"%s\"; text is not drawn\n",
                     std::string(font.lfFaceName, strnlen(font.lfFaceName, LF_FACESIZE)).c_str());
    g_saidNoFace = true;
    return nullptr;
}

void EndProcess() { g_saidNoFace = false; }

}  // namespace d3dx8
