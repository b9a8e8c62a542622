// The device's entry for text, declared for the font object: all it may ask of a device.
#pragma once

#include <cstdint>

#include "d3d8/d3d8.h"

namespace d3d8 {

// Text from the font object: rectangles of an 8-bit coverage image (the font's glyph atlas),
// copied one to one onto the back buffer, tinted with the colour and blended over the scene
// by coverage times the colour's alpha, clipped to a rectangle. Touches no device state.
struct TextDraw {
    struct Quad {
        int x, y;          // top-left corner in back-buffer pixels
        int width, height;
        int atlasX, atlasY;  // top-left corner of the glyph in the atlas
    };
    const uint8_t* atlas = nullptr;  // atlasWidth x atlasHeight coverage values, rows top first
    int atlasWidth = 0;
    int atlasHeight = 0;
    uint64_t atlasVersion = 0;  // unique to one content of one atlas: equal means unchanged
    const Quad* quads = nullptr;
    int quadCount = 0;
    D3DCOLOR colour = 0;
    RECT clip{};  // back-buffer pixels, right and bottom exclusive; not empty, inside the buffer
};

// Text blended over the scene of the device, inside the scene only. The clip is narrowed to
// the back buffer; no device state is read or changed. The device is one CreateDevice made.
HRESULT DrawText(IDirect3DDevice8* device, const TextDraw& draw);

}  // namespace d3d8
