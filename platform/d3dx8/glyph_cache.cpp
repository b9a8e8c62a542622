// The process's strikes, whatever their source: the look-up by key and each strike's atlas.
#include "d3dx8/glyph_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "seam.h"

namespace d3dx8 {
namespace {

struct FontLibrary {
    explicit FontLibrary(std::unique_ptr<StrikeSource> from) : source(std::move(from)) {}

    std::unique_ptr<StrikeSource> source;
    // A null strike: no face for that key. Declared after the source, so they go before it.
    std::map<StrikeKey, std::unique_ptr<Strike>> strikes;
};

std::unique_ptr<FontLibrary> g_library;
bool g_saidNoFace = false;
uint64_t g_atlasVersions = 0;

// The desktop finds and rasterises faces as it runs; the browser has neither fontconfig nor
// FreeType, and takes the strikes baked when it was built.
std::unique_ptr<StrikeSource> OwnStrikes() {
#ifdef __EMSCRIPTEN__
    return BakedStrikes();
#else
    return FreeTypeStrikes();
#endif
}

std::string NoFaceFor(const StrikeKey& key) {
    return "no font face found for \"" + key.face + "\"";
}

void SayNoFace(const std::string& why) {
    if (g_saidNoFace) return;
    g_saidNoFace = true;
    std::fprintf(stderr, "%s; text is not drawn\n", why.c_str());
}

auto Fields(const StrikeKey& key) {
    return std::tie(key.face, key.height, key.weight, key.italic, key.antialiased);
}

bool IsControl(unsigned char character) {
    return character < 0x20 || (character >= 0x7F && character < 0xA0);
}

}  // namespace

bool operator<(const StrikeKey& a, const StrikeKey& b) { return Fields(a) < Fields(b); }
bool operator==(const StrikeKey& a, const StrikeKey& b) { return Fields(a) == Fields(b); }

StrikeKey KeyOf(const LOGFONTA& font) {
    LONG weight =
        font.lfWeight == FW_DONTCARE ? FW_NORMAL : std::clamp<LONG>(font.lfWeight, 1, 1000);
    return StrikeKey{std::string(font.lfFaceName, strnlen(font.lfFaceName, LF_FACESIZE)),
                     font.lfHeight, weight, font.lfItalic != 0,
                     font.lfQuality != NONANTIALIASED_QUALITY};
}

Strike::Strike(std::unique_ptr<GlyphBitmaps> bitmaps, int ascent, int lineHeight)
    : bitmaps_(std::move(bitmaps)),
      ascent_(ascent),
      lineHeight_(lineHeight),
      atlasWidth_(std::max(kMinAtlasWidth, 4 * lineHeight)) {}

const Glyph& Strike::GlyphOf(unsigned char character) {
    if (!rendered_[character]) {
        glyphs_[character] = IsControl(character) ? Glyph() : Render(character);
        rendered_[character] = true;
    }
    return glyphs_[character];
}

Glyph Strike::Render(unsigned char character) {
    std::vector<uint8_t> coverage;
    Glyph glyph = bitmaps_->Render(character, &coverage);
    if (glyph.width == 0 || glyph.height == 0) return glyph;
    const int pitch = glyph.width;
    glyph.width = std::min(glyph.width, atlasWidth_);
    Place(&glyph);
    for (int y = 0; y < glyph.height; ++y) {
        std::memcpy(&atlas_[static_cast<size_t>(glyph.atlasY + y) * atlasWidth_ + glyph.atlasX],
                    &coverage[static_cast<size_t>(y) * pitch], glyph.width);
    }
    atlasVersion_ = ++g_atlasVersions;
    return glyph;
}

// Glyphs sit on shelves, left to right, one pixel apart; the atlas grows downwards. Nothing
// changes before the atlas has grown, so a failure to grow it leaves the strike as it was.
void Strike::Place(Glyph* glyph) {
    int x = shelfX_, y = shelfY_, shelfHeight = shelfHeight_;
    if (x + glyph->width > atlasWidth_) {
        y += shelfHeight + 1;
        x = 0;
        shelfHeight = 0;
    }
    shelfHeight = std::max(shelfHeight, glyph->height);
    const int needed = y + shelfHeight;
    if (needed > atlasHeight_) {
        const int height = std::max(needed, 2 * atlasHeight_);
        atlas_.resize(static_cast<size_t>(atlasWidth_) * height);
        atlasHeight_ = height;
    }
    glyph->atlasX = x;
    glyph->atlasY = y;
    shelfX_ = x + glyph->width + 1;
    shelfY_ = y;
    shelfHeight_ = shelfHeight;
}

void LoadFontLibrary() {
    if (!g_library) g_library = std::make_unique<FontLibrary>(OwnStrikes());
}

Strike* FindStrike(const LOGFONTA& font) {
    StrikeKey key = KeyOf(font);
    if (seam::g_faults.noFontFace) {
        SayNoFace(NoFaceFor(key));
        return nullptr;
    }
    LoadFontLibrary();
    auto found = g_library->strikes.find(key);
    if (found == g_library->strikes.end()) {
        std::string whyNone;
        std::unique_ptr<Strike> opened = g_library->source->Open(key, &whyNone);
        if (!opened) SayNoFace(whyNone.empty() ? NoFaceFor(key) : whyNone);
        found = g_library->strikes.emplace(key, std::move(opened)).first;
    }
    return found->second.get();
}

void UseStrikeSource(std::unique_ptr<StrikeSource> source) {
    g_library = std::make_unique<FontLibrary>(std::move(source));
}

void EndProcess() {
    g_library.reset();
    g_saidNoFace = false;
}

}  // namespace d3dx8
