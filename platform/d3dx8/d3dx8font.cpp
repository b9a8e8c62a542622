// The font object: lays text out from the glyph cache and hands it to the device as one draw.
#include "d3dx8/d3dx8font.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "d3d8/text.h"
#include "d3dx8/glyph_cache.h"
#include "seam.h"

namespace d3dx8 {
namespace {

class Font final : public ID3DXFont {
public:
    Font(IDirect3DDevice8* device, Strike* strike) : device_(device), strike_(strike) {
        device_->AddRef();
        seam::g_live.fonts++;
    }

    DWORD AddRef() override { return ++references_; }

    DWORD Release() override {
        SEAM_TRACE("ID3DXFont::Release");
        DWORD remaining = --references_;
        if (remaining == 0) delete this;
        return remaining;
    }

    INT DrawTextA(LPCSTR text, INT count, RECT* rect, DWORD format, D3DCOLOR colour) override {
        SEAM_TRACE("ID3DXFont::DrawTextA", text, count, rect ? rect->left : 0,
                   rect ? rect->top : 0, rect ? rect->right : 0, rect ? rect->bottom : 0, format,
                   colour);
        if (!text || !rect || format != (DT_LEFT | DT_TOP)) return 0;
        size_t length = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
        if (length == 0) return 0;
        // Drawn every frame: if memory runs out, this frame just has no text.
        try {
            return Draw(text, length, *rect, colour);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }

private:
    ~Font() override {
        seam::g_live.fonts--;
        device_->Release();
    }

    int Draw(const char* text, size_t length, const RECT& rect, D3DCOLOR colour) {
        std::vector<d3d8::TextDraw::Quad> quads;
        quads.reserve(length);
        int lines = LayOut(text, length, rect, &quads);
        d3d8::TextDraw draw;
        draw.atlas = strike_->atlas();  // after the lay-out, which may have grown it
        draw.atlasWidth = strike_->atlasWidth();
        draw.atlasHeight = strike_->atlasHeight();
        draw.atlasVersion = strike_->atlasVersion();
        draw.quads = quads.data();
        draw.quadCount = static_cast<int>(quads.size());
        draw.colour = colour;
        draw.clip = rect;
        if (FAILED(d3d8::DrawText(device_, draw))) return 0;
        return lines * strike_->lineHeight();
    }

    // One quad per visible glyph, pen positions in whole pixels; returns the number of lines.
    int LayOut(const char* text, size_t length, const RECT& rect,
               std::vector<d3d8::TextDraw::Quad>* quads) {
        int lines = 1;
        int penX = rect.left;
        int baseline = rect.top + strike_->ascent();
        for (size_t i = 0; i < length; ++i) {
            unsigned char character = static_cast<unsigned char>(text[i]);
            if (character == '\n') {
                ++lines;
                penX = rect.left;
                baseline += strike_->lineHeight();
                continue;
            }
            const Glyph& glyph = strike_->GlyphOf(character);
            if (glyph.width > 0)
                quads->push_back({penX + glyph.left, baseline + glyph.top, glyph.width,
                                  glyph.height, glyph.atlasX, glyph.atlasY});
            penX += glyph.advance;
        }
        return lines;
    }

    DWORD references_ = 1;
    IDirect3DDevice8* device_;  // holds a reference
    Strike* strike_;            // the process's; outlives every font object
};

}  // namespace
}  // namespace d3dx8

HRESULT D3DXCreateFontIndirect(IDirect3DDevice8* device, const LOGFONT* font, ID3DXFont** result) {
    if (font) {
        SEAM_TRACE("D3DXCreateFontIndirect", font->lfHeight, font->lfWidth, font->lfEscapement,
                   font->lfOrientation, font->lfWeight, font->lfItalic, font->lfUnderline,
                   font->lfStrikeOut, font->lfCharSet, font->lfOutPrecision,
                   font->lfClipPrecision, font->lfQuality, font->lfPitchAndFamily,
                   std::string(font->lfFaceName, strnlen(font->lfFaceName, LF_FACESIZE)));
    }
    if (!result) return D3DERR_INVALIDCALL;
    *result = nullptr;
    if (!device || !font) return D3DERR_INVALIDCALL;
    // Made every frame: if memory runs out, this frame just has no font.
    d3dx8::Strike* strike = nullptr;
    try {
        strike = d3dx8::FindStrike(*font);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!strike) return D3DERR_NOTAVAILABLE;
    *result = new (std::nothrow) d3dx8::Font(device, strike);
    return *result ? D3D_OK : E_OUTOFMEMORY;
}
