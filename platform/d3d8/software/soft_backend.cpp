// The software back end's calls: each recorded with copies of what it draws, drawn at Present.
#include "d3d8/software/soft_internal.h"
#include "d3d8/software/soft_backend.h"
#include "seam.h"

namespace d3d8 {
namespace soft {

// Turns device calls into one flat byte record and draws nothing until the frame ends. Clear,
// DrawStrip and DrawText each append a command to record_, with strips flattened to one vertex per
// index and text quads cut to their atlas. Present then locks the window, picks the target, draws
// either the changes or the whole record, and shows the changed rectangles. Afterwards record_ and
// footprints_ change places with those of the previous frame, which the next frame is compared
// against.
SoftBackend::SoftBackend(std::unique_ptr<host::PixelSurface> surface, host::Size backBuffer,
                         bool depthBuffer)
    : surface_(std::move(surface)), size_(backBuffer), hasDepth_(depthBuffer),
                   whole_{0, 0, backBuffer.width, backBuffer.height}, scissor_(whole_) {
    size_t pixels = static_cast<size_t>(size_.width) * size_.height;
    ownColour_.reset(static_cast<uint32_t*>(std::calloc(pixels, sizeof(uint32_t))));
    // calloc may return null for zero pixels, so null means failure only when some were asked for.
    if (!ownColour_ && pixels) throw std::bad_alloc();
    if (hasDepth_) depth_.resize(pixels);
    colourDirty_.Resize(size_.height);
    depthDirty_.Resize(size_.height);
    changed_.Resize(size_.height);
    record_.reserve(kRecordReserve);
    previous_.reserve(kRecordReserve);
    footprints_.reserve(kCommandReserve);
    previousFootprints_.reserve(kCommandReserve);
    damage_.reserve(kMostChangedRects + 1);
    changedRects_.reserve(kMostPresentedRects);
    windowRects_.reserve(kMostPresentedRects);
}

void SoftBackend::Clear(bool target, bool depth, D3DCOLOR colour, float z) {
    Record([&] {
        // The flags widen to 0 or 1 in four-byte fields, so equal clears are equal byte for byte.
        const ClearCommand clear{target, depth, colour, z};
        std::memcpy(AppendCommand(Command::Clear, sizeof clear), &clear, sizeof clear);
    });
}

void SoftBackend::DrawStrip(const StripDraw& draw) { Record([&] { RecordStrip(draw); }); }

void SoftBackend::RecordStrip(const StripDraw& draw) {
    StripCommand command;
    std::memcpy(command.worldViewProj, draw.state.worldViewProj.m,
                sizeof command.worldViewProj);
    command.depthTest = draw.state.depthTest;
    command.fill = static_cast<uint32_t>(draw.state.fill);
    command.cull = static_cast<uint32_t>(draw.state.cull);
    command.count = draw.indexCount;
    // The payload is 80 bytes of StripCommand and 16 for each index: 4 indices take 80 + 64 = 144.
    // The size must match what the loops below write exactly.
    uint8_t* out = AppendCommand(Command::Strip,
                                 sizeof command + draw.indexCount * sizeof(StripVertex));
    std::memcpy(out, &command, sizeof command);
    out += sizeof command;
    // Locals, since the record written might otherwise alias any of them.
    const DrawState state = draw.state;
    // The base vertex goes into the pointer once, so the loops add only index times stride: base
    // 10, stride 16 and index 3 read at byte 160 + 48 = 208.
    const uint8_t* const vertices = draw.vertices + size_t(draw.baseVertex) * draw.stride;
    const uint16_t* const indices = draw.indices + draw.startIndex;
    const size_t stride = draw.stride;
    const int diffuseOffset = draw.diffuseOffset;
    // Each vertex written piece by piece: a vertex assembled on the stack and copied whole
    // stalls on the store that has not reached memory yet.
    if (diffuseOffset >= 0 && PassesColourThrough(state)) {
        seam::g_softDrawn.coloursCopied += draw.indexCount;
        for (UINT i = 0; i < draw.indexCount; ++i, out += sizeof(StripVertex)) {
            const uint8_t* vertex = vertices + indices[i] * stride;
            // The position is the vertex's first 12 bytes, three floats; memcpy asks no alignment
            // of the source.
            std::memcpy(out, vertex, 12);
            std::memcpy(out + 12, vertex + diffuseOffset, 4);
        }
        return;
    }
    for (UINT i = 0; i < draw.indexCount; ++i, out += sizeof(StripVertex)) {
        const uint8_t* vertex = vertices + indices[i] * stride;
        // A negative diffuseOffset means the vertices carry no colour, and they count as opaque
        // white.
        uint32_t colour = 0xFFFFFFFFu;
        if (diffuseOffset >= 0) std::memcpy(&colour, vertex + diffuseOffset, 4);
        colour = StageOutput(state, colour);
        std::memcpy(out, vertex, 12);
        std::memcpy(out + 12, &colour, 4);
    }
}

void SoftBackend::DrawText(const TextDraw& draw) { Record([&] { RecordText(draw); }); }

void SoftBackend::RecordText(const TextDraw& draw) {
    // A negative quad count is stored as 0, in step with the loops below, which then run no times.
    TextCommand command{draw.colour,
                        {static_cast<int32_t>(draw.clip.left),
                         static_cast<int32_t>(draw.clip.top),
                         static_cast<int32_t>(draw.clip.right),
                         static_cast<int32_t>(draw.clip.bottom)},
                        static_cast<uint32_t>(std::max(draw.quadCount, 0))};
    size_t bytes = sizeof command;
    // A first pass adds up the size, since the record grows once a command. Both passes must cut
    // the quads alike: one cut to 5 by 3 takes 16 bytes and 3 rows of 8, 40 in all.
    for (int q = 0; q < draw.quadCount; ++q)
        bytes += sizeof(TextQuad) + CoverageBytes(CutToAtlas(draw, draw.quads[q]));
    uint8_t* out = AppendCommand(Command::Text, bytes);
    std::memcpy(out, &command, sizeof command);
    out += sizeof command;
    for (int q = 0; q < draw.quadCount; ++q) {
        const TextDraw::Quad& quad = draw.quads[q];
        const TextQuad cut = CutToAtlas(draw, quad);
        std::memcpy(out, &cut, sizeof cut);
        out += sizeof cut;
        const size_t rowBytes = (cut.width + 3) & ~3;
        // The same clamp as in CutToAtlas, so the copy starts at the first texel kept: with atlasX
        // -2 and width 6 it reads from column 0, and the cut quad is 4 wide and lies 2 further
        // right.
        const int left = std::max(quad.atlasX, 0), top = std::max(quad.atlasY, 0);
        for (int y = 0; y < cut.height; ++y) {
            uint8_t* row = out + y * rowBytes;
            std::memcpy(row, draw.atlas + static_cast<size_t>(top + y) * draw.atlasWidth + left,
                        static_cast<size_t>(cut.width));
            std::memset(row + cut.width, 0, rowBytes - cut.width);  // padding, for comparing
        }
        out += CoverageBytes(cut);
    }
}

void SoftBackend::Present() {
    try {
        DrawAndShow();
    } catch (const std::bad_alloc&) {
        // The record goes before the exception does, so the failed frame's commands don't run into
        // the next frame's.
        DropFrame();
        throw;
    }
}

void SoftBackend::DropFrame() {
    record_.clear();
    footprints_.clear();
    ForgetTransforms();
    targetHoldsPrevious_ = false;
    // With its contents no longer known, a buffer cannot be cleared by restoring its written spans
    // alone.
    colourKnown_ = false;
    depthKnown_ = false;
    windowContentLost_ = true;
}

void SoftBackend::DrawAndShow() {
    host::PixelView window = LockWindow();
    ChooseTarget(window);
    changedRects_.clear();
    if (!DrawChangesOnly()) DrawEverything();
    // Drawn straight into the window, the target's changed rectangles are already the window's; a
    // stretched frame has its own, in window coordinates.
    const std::vector<Rect>* shown = &changedRects_;
    if (!drawingIntoWindow_) {
        StretchInto(window);
        shown = &windowRects_;
    }
    surface_->Present(shown->data(), static_cast<int>(shown->size()));
    // Asked before the swap, while record_ still holds the frame just drawn.
    previousClearsAll_ = ClearsEverything(record_);
    std::swap(record_, previous_);
    // Clearing keeps the capacity, so the two records take turns with the same memory.
    record_.clear();
    std::swap(footprints_, previousFootprints_);
    footprints_.clear();
    // Set last: a frame that throws on the way never counts as held by the target.
    targetHoldsPrevious_ = true;
}

bool SoftBackend::ReadPresentedFrame(Image* image) {
    host::PixelView window;
    if (!surface_->ReadShown(&window)) return false;  // a real window is read from the screen
    image->width = window.size.width;
    image->height = window.size.height;
    image->pixels.resize(static_cast<size_t>(image->width) * image->height);
    if (image->pixels.empty()) return true;  // rows without width have nothing to copy
    // Row by row, because window rows lie pitch apart while the image's are packed at its width.
    for (int y = 0; y < image->height; ++y) {
        std::memcpy(&image->pixels[static_cast<size_t>(y) * image->width],
                    window.pixels + static_cast<size_t>(y) * window.pitch,
                    static_cast<size_t>(image->width) * 4);
    }
    return true;
}

}  // namespace soft


std::unique_ptr<Backend> CreateSoftware(const std::shared_ptr<host::Window>& window,
                                        host::Size backBuffer, bool depthBuffer, Asked, bool,
                                        Refusal* refusal) {
    // The reason for a failure is written through refusal, which therefore must not be null.
    auto surface =
        host::CreateSurface<host::PixelSurface>(host::CurrentHost(), window, &refusal->reason);
    if (!surface) return nullptr;
    return std::make_unique<soft::SoftBackend>(std::move(surface), backBuffer, depthBuffer);
}

}  // namespace d3d8
