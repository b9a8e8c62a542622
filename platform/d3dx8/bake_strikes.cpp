// Bakes strikes for a build that has no FreeType or fontconfig (the browser's). It opens each
// font description through the desktop's glyph cache. Then it writes a C++ source file with
// each strike's key, metrics and every glyph from 0x00 to 0xFF, for glyph_baked.cpp to serve.
//   bake_strikes OUTPUT.cpp FACE:HEIGHT:WEIGHT:ITALIC:QUALITY...
// The numbers are the LOGFONT's own: "Arial:16:700:0:4" is 16 pixels bold, antialiased.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "d3dx8/glyph_cache.h"

namespace {

bool ParseNumber(const std::string& text, LONG* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long parsed = std::strtol(text.c_str(), &end, 10);
    *value = static_cast<LONG>(parsed);
    return errno == 0 && *end == '\0' && parsed == *value;
}

// The numbers are the last four fields, so a face name may hold colons.
bool ParseDescription(const std::string& text, LOGFONTA* font) {
    LONG fields[4];
    std::string rest = text;
    for (int i = 3; i >= 0; --i) {
        size_t colon = rest.rfind(':');
        if (colon == std::string::npos || !ParseNumber(rest.substr(colon + 1), &fields[i]))
            return false;
        rest.erase(colon);
    }
    if (rest.size() >= LF_FACESIZE || fields[2] < 0 || fields[2] > 255 || fields[3] < 0 ||
        fields[3] > 255)
        return false;
    *font = LOGFONTA{};
    font->lfHeight = fields[0];
    font->lfWeight = fields[1];
    font->lfItalic = static_cast<BYTE>(fields[2]);
    font->lfQuality = static_cast<BYTE>(fields[3]);
    std::memcpy(font->lfFaceName, rest.c_str(), rest.size() + 1);
    return true;
}

// A C string literal of the face's name.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (unsigned char c : text) {
        char escaped[8];
        bool plain = c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?';
        std::snprintf(escaped, sizeof escaped, plain ? "%c" : "\\%03o", c);
        quoted += escaped;
    }
    return quoted + "\"";
}

// Writes the tables of strike `n` and its row of kBakedStrikes. False when it draws nothing.
bool WriteStrike(int n, const LOGFONTA& font, d3dx8::Strike* strike, std::ostream& tables,
                 std::ostream& row) {
    d3dx8::Glyph glyphs[256];
    for (int c = 0; c < 256; ++c) glyphs[c] = strike->GlyphOf(static_cast<unsigned char>(c));
    std::vector<uint32_t> starts;
    std::ostringstream bytes;
    uint32_t count = 0;
    for (const d3dx8::Glyph& glyph : glyphs) {
        starts.push_back(count);
        for (int y = 0; y < glyph.height; ++y) {
            const uint8_t* line = strike->atlas() +
                                  static_cast<size_t>(glyph.atlasY + y) * strike->atlasWidth() +
                                  glyph.atlasX;
            bytes << "   ";
            for (int x = 0; x < glyph.width; ++x) bytes << ' ' << int(line[x]) << ',';
            bytes << '\n';
            count += glyph.width;
        }
    }
    if (count == 0) return false;
    tables << "const uint8_t kCoverage" << n << "[] = {\n" << bytes.str() << "};\n";
    tables << "const BakedGlyph kGlyphs" << n << "[256] = {\n";
    for (int c = 0; c < 256; ++c) {
        const d3dx8::Glyph& glyph = glyphs[c];
        tables << "    {" << glyph.width << ", " << glyph.height << ", " << glyph.left << ", "
               << glyph.top << ", " << glyph.advance << ", " << starts[c] << "},\n";
    }
    tables << "};\n";
    d3dx8::StrikeKey key = d3dx8::KeyOf(font);
    row << "    {" << Quoted(key.face) << ", " << key.height << ", " << key.weight << ", "
        << (key.italic ? "true" : "false") << ", " << (key.antialiased ? "true" : "false")
        << ", " << strike->ascent() << ", " << strike->lineHeight() << ", kGlyphs" << n
        << ", kCoverage" << n << "},\n";
    return true;
}

// Written whole or not at all, so that a failed run leaves no half file for the build to use.
bool Bake(const char* output, char** descriptions, int count) {
    std::ostringstream tables, rows;
    for (int n = 0; n < count; ++n) {
        LOGFONTA font;
        if (!ParseDescription(descriptions[n], &font)) {
            std::fprintf(stderr, "bake_strikes: \"%s\" is not FACE:HEIGHT:WEIGHT:ITALIC:QUALITY\n",
                         descriptions[n]);
            return false;
        }
        d3dx8::Strike* strike = d3dx8::FindStrike(font);
        if (!strike || !WriteStrike(n, font, strike, tables, rows)) {
            std::fprintf(stderr, "bake_strikes: no face draws \"%s\"\n", descriptions[n]);
            return false;
        }
    }
    std::ofstream file(output);
    file << "// Written by bake_strikes from this machine's fonts; not to be edited.\n"
         << "#include \"d3dx8/baked_strikes.h\"\n\nnamespace d3dx8 {\nnamespace {\n\n"
         << tables.str() << "\n}  // namespace\n\nconst BakedStrike kBakedStrikes[] = {\n"
         << rows.str() << "};\nconst int kBakedStrikeCount = " << count
         << ";\n\n}  // namespace d3dx8\n";
    file.close();
    if (!file) {
        std::fprintf(stderr, "bake_strikes: cannot write %s\n", output);
        std::remove(output);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bake_strikes OUTPUT.cpp FACE:HEIGHT:WEIGHT:ITALIC:QUALITY...\n");
        return 2;
    }
    bool baked = Bake(argv[1], argv + 2, argc - 2);
    d3dx8::EndProcess();
    return baked ? 0 : 1;
}
