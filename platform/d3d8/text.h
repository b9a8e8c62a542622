// The device's entry point for text, for the font object: the only thing it asks of a device.
#pragma once

#include <cstdint>

#include "d3d8/d3d8.h"

namespace d3d8 {

// Text from the font object: rectangles of an 8-bit coverage image (the font's glyph atlas).
// Each is copied pixel for pixel onto the back buffer, inside the clip rectangle. It is tinted
// with the colour and blended over the scene by coverage times the colour's alpha. No device
// state is touched.
struct TextDraw {
    struct Quad {
        int x, y;          // top-left corner in back-buffer pixels
        int width, height;
        int atlasX, atlasY;  // top-left corner of the glyph in the atlas
    };
    const uint8_t* atlas = nullptr;  // atlasWidth x atlasHeight coverage values, rows top first
    int atlasWidth = 0;
    int atlasHeight = 0;
    uint64_t atlasVersion = 0;  // new for every atlas and every change; equal means unchanged
    const Quad* quads = nullptr;
    int quadCount = 0;
    D3DCOLOR colour = 0;
    RECT clip{};  // back-buffer pixels, right and bottom exclusive; not empty, inside the buffer
};

// Blends text over the device's scene; only valid inside a scene. The clip is narrowed to the
// back buffer. No device state is read or changed. The device must come from CreateDevice.
HRESULT DrawText(IDirect3DDevice8* device, const TextDraw& draw);

}  // namespace d3d8
