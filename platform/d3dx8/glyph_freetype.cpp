// The desktop's strikes: faces found through fontconfig and rasterised by FreeType.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "d3dx8/glyph_cache.h"

namespace d3dx8 {
namespace {

// A zero height asks for the default size: a character height, as a negative one does.
const int kDefaultCharacterHeight = 12;

int Rounded(FT_Pos value) { return static_cast<int>((value + 32) >> 6); }

class FreeTypeGlyphs final : public GlyphBitmaps {
public:
    FreeTypeGlyphs(FT_Face face, bool antialiased) : face_(face), antialiased_(antialiased) {}
    ~FreeTypeGlyphs() override { FT_Done_Face(face_); }
    FreeTypeGlyphs(const FreeTypeGlyphs&) = delete;
    FreeTypeGlyphs& operator=(const FreeTypeGlyphs&) = delete;

    Glyph Render(unsigned char character, std::vector<uint8_t>* coverage) override {
        Glyph glyph;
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

        bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
        coverage->resize(static_cast<size_t>(glyph.width) * glyph.height);
        for (int y = 0; y < glyph.height; ++y) {
            const uint8_t* source = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
            uint8_t* row = &(*coverage)[static_cast<size_t>(y) * glyph.width];
            for (int x = 0; x < glyph.width; ++x)
                row[x] = mono ? ((source[x >> 3] & (0x80 >> (x & 7))) ? 0xFF : 0) : source[x];
        }
        return glyph;
    }

private:
    FT_Face face_;
    bool antialiased_;
};

bool MatchFace(FcConfig* config, const StrikeKey& key, std::string* file, int* index) {
    FcPattern* pattern = FcPatternCreate();
    if (!key.face.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(key.face.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(key.weight));
    FcPatternAddInteger(pattern, FC_SLANT, key.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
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

std::unique_ptr<Strike> StrikeOf(FT_Face face, const StrikeKey& key) {
    FT_Fixed yScale = face->size->metrics.y_scale;
    FT_Pos ascender = FT_MulFix(face->ascender, yScale);
    FT_Pos descender = FT_MulFix(-face->descender, yScale);
    int lineHeight = key.height > 0 ? key.height : Rounded(ascender + descender);
    return std::make_unique<Strike>(std::make_unique<FreeTypeGlyphs>(face, key.antialiased),
                                    Rounded(ascender), lineHeight);
}

class FreeTypeSource final : public StrikeSource {
public:
    FreeTypeSource() {
        if (FT_Init_FreeType(&freetype_) != 0) freetype_ = nullptr;
        config_ = FcInitLoadConfigAndFonts();
    }
    ~FreeTypeSource() override {
        if (config_) FcConfigDestroy(config_);
        if (freetype_) FT_Done_FreeType(freetype_);
    }
    FreeTypeSource(const FreeTypeSource&) = delete;
    FreeTypeSource& operator=(const FreeTypeSource&) = delete;

    std::unique_ptr<Strike> Open(const StrikeKey& key) override {
        if (!freetype_ || !config_) return nullptr;
        std::string file;
        int index = 0;
        if (!MatchFace(config_, key, &file, &index)) return nullptr;
        FT_Face face = nullptr;
        if (FT_New_Face(freetype_, file.c_str(), index, &face) != 0) return nullptr;
        if (!FT_IS_SCALABLE(face) || !RequestSize(face, key.height)) {
            FT_Done_Face(face);
            return nullptr;
        }
        return StrikeOf(face, key);
    }

private:
    FT_Library freetype_ = nullptr;
    FcConfig* config_ = nullptr;
};

}  // namespace

std::unique_ptr<StrikeSource> FreeTypeStrikes() { return std::make_unique<FreeTypeSource>(); }

}  // namespace d3dx8
