// The process's faces and strikes, on fontconfig and FreeType.
#include "d3dx8/glyph_cache.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "seam.h"

namespace d3dx8 {
namespace {

// A zero height asks for the default size: a character height, as a negative one does.
const int kDefaultCharacterHeight = 12;

using StrikeKey = std::tuple<std::string, LONG, LONG, bool, bool>;

struct FontLibrary {
    FT_Library freetype = nullptr;
    FcConfig* config = nullptr;
    std::map<StrikeKey, std::unique_ptr<Strike>> strikes;  // null: no face for that description

    FontLibrary() {
        if (FT_Init_FreeType(&freetype) != 0) freetype = nullptr;
        config = FcInitLoadConfigAndFonts();
    }
    ~FontLibrary() {
        strikes.clear();  // their faces go before the library
        if (config) FcConfigDestroy(config);
        if (freetype) FT_Done_FreeType(freetype);
    }
};

std::unique_ptr<FontLibrary> g_library;
bool g_saidNoFace = false;
uint64_t g_atlasVersions = 0;

std::string FaceName(const LOGFONTA& font) {
    return std::string(font.lfFaceName, strnlen(font.lfFaceName, LF_FACESIZE));
}

LONG Weight(const LOGFONTA& font) {
    return font.lfWeight == FW_DONTCARE ? FW_NORMAL : std::clamp<LONG>(font.lfWeight, 1, 1000);
}

bool IsAntialiased(const LOGFONTA& font) { return font.lfQuality != NONANTIALIASED_QUALITY; }

StrikeKey KeyOf(const LOGFONTA& font) {
    return StrikeKey(FaceName(font), font.lfHeight, Weight(font), font.lfItalic != 0,
                     IsAntialiased(font));
}

bool MatchFace(FcConfig* config, const LOGFONTA& font, std::string* file, int* index) {
    FcPattern* pattern = FcPatternCreate();
    std::string family = FaceName(font);
    if (!family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(Weight(font)));
    FcPatternAddInteger(pattern, FC_SLANT, font.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* path = nullptr;
    bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
    if (found) *file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    FcPatternDestroy(match);
    return found;
}

// A positive height is the cell (ascent plus descent), as FreeType's cell request reads it;
// a negative one the character height, the em size.
bool RequestSize(FT_Face face, LONG height) {
    FT_Size_RequestRec request{};
    request.type = height > 0 ? FT_SIZE_REQUEST_TYPE_CELL : FT_SIZE_REQUEST_TYPE_NOMINAL;
    LONG pixels = height > 0 ? height : height < 0 ? -height : kDefaultCharacterHeight;
    request.height = static_cast<FT_Long>(pixels) * 64;
    return FT_Request_Size(face, &request) == 0;
}

std::unique_ptr<Strike> OpenStrike(const FontLibrary& library, const LOGFONTA& font) {
    if (!library.freetype || !library.config) return nullptr;
    std::string file;
    int index = 0;
    if (!MatchFace(library.config, font, &file, &index)) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(library.freetype, file.c_str(), index, &face) != 0) return nullptr;
    if (!FT_IS_SCALABLE(face) || !RequestSize(face, font.lfHeight)) {
        FT_Done_Face(face);
        return nullptr;
    }
    return std::make_unique<Strike>(face, font);
}

void SayNoFace(const LOGFONTA& font) {
    if (g_saidNoFace) return;
    g_saidNoFace = true;
    std::fprintf(stderr, "no font face found for \"%s\"; text is not drawn\n",
                 FaceName(font).c_str());
}

int Rounded(FT_Pos value) { return static_cast<int>((value + 32) >> 6); }

}  // namespace

Strike::Strike(FT_Face face, const LOGFONTA& font)
    : face_(face), antialiased_(IsAntialiased(font)) {
    FT_Fixed yScale = face_->size->metrics.y_scale;
    FT_Pos ascender = FT_MulFix(face_->ascender, yScale);
    FT_Pos descender = FT_MulFix(-face_->descender, yScale);
    ascent_ = Rounded(ascender);
    lineHeight_ = font.lfHeight > 0 ? font.lfHeight : Rounded(ascender + descender);
    atlasWidth_ = std::max(kMinAtlasWidth, 4 * lineHeight_);
}

Strike::~Strike() { FT_Done_Face(face_); }

const Glyph& Strike::GlyphOf(unsigned char character) {
    if (!rasterised_[character]) {
        glyphs_[character] = Rasterise(character);
        rasterised_[character] = true;
    }
    return glyphs_[character];
}

Glyph Strike::Rasterise(unsigned char character) {
    Glyph glyph;
    bool isControl = character < 0x20 || (character >= 0x7F && character < 0xA0);
    if (isControl) return glyph;
    FT_UInt index = FT_Get_Char_Index(face_, character);
    FT_Int32 renderTarget = antialiased_ ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO;
    if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | renderTarget) != 0) return glyph;

    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.height = static_cast<int>(bitmap.rows);
    glyph.left = slot->bitmap_left;
    glyph.top = -slot->bitmap_top;
    glyph.advance = Rounded(slot->advance.x);
    if (glyph.width == 0 || glyph.height == 0) return glyph;
    glyph.width = std::min(glyph.width, atlasWidth_);
    Place(&glyph);

    bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    for (int y = 0; y < glyph.height; ++y) {
        const uint8_t* source = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        uint8_t* row = &atlas_[static_cast<size_t>(glyph.atlasY + y) * atlasWidth_ + glyph.atlasX];
        for (int x = 0; x < glyph.width; ++x)
            row[x] = mono ? ((source[x >> 3] & (0x80 >> (x & 7))) ? 0xFF : 0) : source[x];
    }
    atlasVersion_ = ++g_atlasVersions;
    return glyph;
}

// Glyphs sit on shelves, left to right, one pixel apart; the atlas grows downwards.
void Strike::Place(Glyph* glyph) {
    if (shelfX_ + glyph->width > atlasWidth_) {
        shelfY_ += shelfHeight_ + 1;
        shelfX_ = 0;
        shelfHeight_ = 0;
    }
    glyph->atlasX = shelfX_;
    glyph->atlasY = shelfY_;
    shelfX_ += glyph->width + 1;
    shelfHeight_ = std::max(shelfHeight_, glyph->height);
    int needed = shelfY_ + shelfHeight_;
    if (needed > atlasHeight_) {
        atlasHeight_ = std::max(needed, 2 * atlasHeight_);
        atlas_.resize(static_cast<size_t>(atlasWidth_) * atlasHeight_);
    }
}

void LoadFontLibrary() {
    if (!g_library) g_library = std::make_unique<FontLibrary>();
}

Strike* FindStrike(const LOGFONTA& font) {
    if (seam::g_faults.noFontFace) {
        SayNoFace(font);
        return nullptr;
    }
    LoadFontLibrary();
    StrikeKey key = KeyOf(font);
    auto found = g_library->strikes.find(key);
    if (found == g_library->strikes.end())
        found = g_library->strikes.emplace(key, OpenStrike(*g_library, font)).first;
    if (!found->second) SayNoFace(font);
    return found->second.get();
}

void EndProcess() {
    g_library.reset();
    g_saidNoFace = false;
}

}  // namespace d3dx8
