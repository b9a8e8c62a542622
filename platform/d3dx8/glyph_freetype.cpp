// The desktop's strikes: faces found through fontconfig and rasterised by FreeType.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <new>

#include "d3dx8/glyph_cache.h"

namespace d3dx8 {
namespace {

// A zero height asks for the default size, a character height like a negative one.
const int kDefaultCharacterHeight = 12;

int Rounded(FT_Pos value) { return static_cast<int>((value + 32) >> 6); }

// Throws for FreeType failures caused by memory, not by the face.
void ThrowIfOutOfMemory(FT_Error error) {
    if (error == FT_Err_Out_Of_Memory) throw std::bad_alloc();
}

struct FaceDone {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// A face and the bytes of its file. The face reads its glyphs from them as long as it lives.
struct LoadedFace {
    std::vector<FT_Byte> file;
    std::unique_ptr<FT_FaceRec, FaceDone> face;  // declared after the file, so it goes first
};

class FreeTypeGlyphs final : public GlyphBitmaps {
public:
    FreeTypeGlyphs(LoadedFace loaded, bool antialiased)
        : loaded_(std::move(loaded)), face_(loaded_.face.get()), antialiased_(antialiased) {}

    // Every glyph was loaded once when the face was opened, so loading one again can fail
    // only for lack of memory.
    Glyph Render(unsigned char character, std::vector<uint8_t>* coverage) override {
        Glyph glyph;
        FT_UInt index = FT_Get_Char_Index(face_, character);
        FT_Int32 renderTarget = antialiased_ ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO;
        const FT_Error error = FT_Load_Glyph(face_, index, FT_LOAD_RENDER | renderTarget);
        ThrowIfOutOfMemory(error);
        if (error != 0) return glyph;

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
    LoadedFace loaded_;
    FT_Face face_;
    bool antialiased_;
};

struct PatternDestroy {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDestroy>;  // destroyed however we leave

bool MatchFace(FcConfig* config, const StrikeKey& key, std::string* file, int* index) {
    Pattern pattern(FcPatternCreate());
    if (!pattern) throw std::bad_alloc();
    if (!key.face.empty()) {
        FcPatternAddString(pattern.get(), FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(key.face.c_str()));
    }
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(key.weight));
    FcPatternAddInteger(pattern.get(), FC_SLANT, key.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const Pattern match(FcFontMatch(config, pattern.get(), &result));
    if (!match) return false;
    FcChar8* path = nullptr;
    bool found = FcPatternGetString(match.get(), FC_FILE, 0, &path) == FcResultMatch;
    if (found) *file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(match.get(), FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    return found;
}

// A positive height is the cell height (ascent plus descent), as FreeType's cell request
// takes it. A negative one is the character height, the em size.
bool RequestSize(FT_Face face, LONG height) {
    FT_Size_RequestRec request{};
    request.type = height > 0 ? FT_SIZE_REQUEST_TYPE_CELL : FT_SIZE_REQUEST_TYPE_NOMINAL;
    LONG pixels = height > 0 ? height : height < 0 ? -height : kDefaultCharacterHeight;
    request.height = static_cast<FT_Long>(pixels) * 64;
    return FT_Request_Size(face, &request) == 0;
}

std::unique_ptr<Strike> StrikeOf(LoadedFace loaded, const StrikeKey& key) {
    const FT_Face face = loaded.face.get();
    FT_Fixed yScale = face->size->metrics.y_scale;
    FT_Pos ascender = FT_MulFix(face->ascender, yScale);
    FT_Pos descender = FT_MulFix(-face->descender, yScale);
    int lineHeight = key.height > 0 ? key.height : Rounded(ascender + descender);
    return std::make_unique<Strike>(
        std::make_unique<FreeTypeGlyphs>(std::move(loaded), key.antialiased), Rounded(ascender),
        lineHeight);
}

// Read whole, not mapped. If another program cuts a mapped file short in place, as cp over it
// does, the face faults (SIGBUS) at the next glyph it reads.
bool ReadWhole(const std::string& path, std::vector<FT_Byte>* bytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    bytes->resize(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    const auto size = static_cast<std::streamsize>(bytes->size());
    return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes->data()), size));
}

// Whether the character's glyph has ink in every face that has it. All have ink but the
// spaces and the soft hyphen.
bool HasInk(FT_ULong character) {
    return character != 0x20 && character != 0xA0 && character != 0xAD;
}

// Loads every glyph a strike may draw (text is read as Latin-1) once, unscaled. A face cut
// short or with a broken table then fails here as a whole, not glyph by glyph in the text.
// FreeType gives a glyph it cannot find an empty outline, so an empty inked glyph is damage.
bool LoadsEveryGlyph(FT_Face face) {
    for (FT_ULong character = 0x20; character <= 0xFF; ++character) {
        const FT_UInt index = FT_Get_Char_Index(face, character);
        if (index == 0) continue;
        const FT_Error error = FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE);
        ThrowIfOutOfMemory(error);
        if (error != 0) return false;
        const FT_GlyphSlot slot = face->glyph;
        if (HasInk(character) && slot->format == FT_GLYPH_FORMAT_OUTLINE &&
            slot->outline.n_points == 0)
            return false;
    }
    return true;
}

// False, with the reason, when FreeType cannot read the whole file as a face.
bool OpenFace(FT_Library freetype, const std::string& file, int index, const StrikeKey& key,
              LoadedFace* loaded, std::string* whyNone) {
    FT_Face face = nullptr;
    const FT_Error error =
        FT_New_Memory_Face(freetype, loaded->file.data(), static_cast<FT_Long>(loaded->file.size()),
                           index, &face);
    ThrowIfOutOfMemory(error);
    loaded->face.reset(face);
    if (error == 0 && LoadsEveryGlyph(face)) return true;
    *whyNone = "the font face found for \"" + key.face + "\" (" + file + ") is damaged";
    return false;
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

    std::unique_ptr<Strike> Open(const StrikeKey& key, std::string* whyNone) override {
        if (!freetype_ || !config_) return nullptr;
        std::string file;
        int index = 0;
        if (!MatchFace(config_, key, &file, &index)) return nullptr;
        LoadedFace loaded;
        if (!ReadWhole(file, &loaded.file) ||
            !OpenFace(freetype_, file, index, key, &loaded, whyNone))
            return nullptr;
        if (!FT_IS_SCALABLE(loaded.face.get()) || !RequestSize(loaded.face.get(), key.height))
            return nullptr;
        return StrikeOf(std::move(loaded), key);
    }

private:
    FT_Library freetype_ = nullptr;
    FcConfig* config_ = nullptr;
};

}  // namespace

std::unique_ptr<StrikeSource> FreeTypeStrikes() { return std::make_unique<FreeTypeSource>(); }

}  // namespace d3dx8
