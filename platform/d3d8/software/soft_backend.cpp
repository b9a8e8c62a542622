// The software back end: the device drawn on the CPU, for machines without a GPU and as the
// reference the OpenGL back end is held to. The original API's rules apply as they are: clip
// depth 0..w, pixel centres on integer screen coordinates, the top-left fill rule, a 16-bit
// depth buffer.
//
// A frame of this program writes a few percent of its pixels, so each buffer remembers which
// span of every row was written since its last clear; a clear to the value the buffer already
// holds only restores those spans. While the client area has the back buffer's size, frames
// are drawn straight into the window's pixels, which saves a copy per frame.
//
// Every call is recorded with copies of what it draws, so a later Lock cannot change a draw
// already issued, and the frame is drawn at Present. A frame often repeats the last one call
// for call, or all but a few of its calls (this program's do while the cursor rests, or moves
// the marker alone). A pixel's result depends only on the calls that reach it, so when the
// last frame began by clearing everything and the target still holds it, only the pixels a
// changed call reaches, as it was or as it is, can differ: those are cleared and every call is
// drawn again inside them alone. The window is sent only the pixels that changed.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "d3d8/software/soft_backend.h"

namespace d3d8 {
namespace {

// Bits of the clip planes a vertex lies beyond, in the order of PlaneDistance.
const unsigned kAllPlanes = 0x3F;
const unsigned kNotFinite = 0x40;  // beyond every plane, and never clipped

float PlaneDistance(const float p[4], int plane) {
    switch (plane) {
        case 0: return p[3] + p[0];  // left
        case 1: return p[3] - p[0];  // right
        case 2: return p[3] + p[1];  // bottom
        case 3: return p[3] - p[1];  // top
        case 4: return p[2];         // near
        default: return p[3] - p[2];  // far
    }
}

unsigned Outcode(const float p[4]) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) ||
        !std::isfinite(p[3]))
        return kNotFinite | kAllPlanes;
    const float x = p[0], y = p[1], z = p[2], w = p[3];
    return unsigned(w + x < 0) | unsigned(w - x < 0) << 1 | unsigned(w + y < 0) << 2 |
           unsigned(w - y < 0) << 3 | unsigned(z < 0) << 4 | unsigned(w - z < 0) << 5;
}

// v within [low, high], NaN as low: so that a conversion to an integer is always defined.
float Clamp(float v, float low, float high) { return v > low ? std::min(v, high) : low; }

// Floor of a value well inside the range of int; std::floor is a library call on baseline
// x86-64, and lines are many.
int FloorToInt(float v) {
    int truncated = static_cast<int>(v);
    return truncated - (v < static_cast<float>(truncated));
}

// t is clamped to the ends: a line's first pixel centre may lie before the line begins.
uint32_t LerpColour(uint32_t a, uint32_t b, float t) {
    if (a == b) return a;
    t = Clamp(t, 0.0f, 1.0f);
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float from = static_cast<float>((a >> shift) & 0xFF);
        float to = static_cast<float>((b >> shift) & 0xFF);
        result |= static_cast<uint32_t>(from + (to - from) * t + 0.5f) << shift;
    }
    return result;
}

uint32_t ModulateColour(uint32_t a, uint32_t b) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t product = ((a >> shift) & 0xFF) * ((b >> shift) & 0xFF);
        result |= ((product + 127) / 255) << shift;
    }
    return result;
}

// What texture stage 0 makes of a vertex's colour.
uint32_t StageOutput(const DrawState& state, uint32_t vertexColour) {
    uint32_t diffuse = state.lighting ? vertexColour & 0xFF000000u : vertexColour;
    uint32_t arg1 = state.stage.arg1IsDiffuse ? diffuse : 0xFFFFFFFFu;
    uint32_t arg2 = state.stage.arg2IsDiffuse ? diffuse : 0xFFFFFFFFu;
    switch (state.stage.op) {
        case StageColour::Op::SelectArg1: return arg1;
        case StageColour::Op::SelectArg2: return arg2;
        case StageColour::Op::Modulate: return ModulateColour(arg1, arg2);
    }
    return arg1;
}

// A vertex on the back buffer: x right and y down in pixels, depth 0..1.
struct ScreenVertex {
    float x, y, z;
    uint32_t colour;
    int column, row;  // of the pixel whose centre is nearest: the floor of x + 0.5, of y + 0.5
};

struct ClipVertex {
    float p[4];  // x, y, z, w
    uint32_t colour;
    unsigned outcode;
    ScreenVertex screen;  // where it lands, when the outcode is 0
};

ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t) {
    ClipVertex v;
    for (int i = 0; i < 4; ++i) v.p[i] = a.p[i] + (b.p[i] - a.p[i]) * t;
    v.colour = LerpColour(a.colour, b.colour, t);
    v.outcode = 0;
    return v;
}

uint16_t DepthValue(float z) {
    return static_cast<uint16_t>(Clamp(z, 0.0f, 1.0f) * 65535.0f + 0.5f);
}

using host::Rect;

bool IsEmpty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

bool Overlap(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

Rect Intersection(const Rect& a, const Rect& b) {
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// The smallest rectangle around both.
Rect Hull(const Rect& a, const Rect& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

int64_t Area(const Rect& r) { return IsEmpty(r) ? 0 : int64_t(r.right - r.left) * (r.bottom - r.top); }

// std::fill stays a loop of single stores here; library copies are wide, so the filled head
// is copied onwards, doubling each time.
template <class T>
void Fill(T* begin, T* end, T value) {
    const ptrdiff_t count = end - begin;
    ptrdiff_t filled = std::min<ptrdiff_t>(count, 16);
    for (ptrdiff_t i = 0; i < filled; ++i) begin[i] = value;
    while (filled < count) {
        ptrdiff_t copied = std::min(filled, count - filled);
        std::memcpy(begin + filled, begin, static_cast<size_t>(copied) * sizeof(T));
        filled += copied;
    }
}

// The written span of every row: [begin, end), empty when begin >= end.
class DirtyRows {
public:
    void Resize(int rows) {
        begin_.assign(static_cast<size_t>(rows), INT_MAX);
        end_.assign(static_cast<size_t>(rows), 0);
    }
    void Mark(int x, int y) { MarkSpan(x, x + 1, y); }
    void MarkSpan(int begin, int end, int y) {
        begin_[y] = std::min(begin_[y], begin);
        end_[y] = std::max(end_[y], end);
    }
    void MarkRect(const Rect& r) {
        if (r.left >= r.right) return;
        for (int y = r.top; y < r.bottom; ++y) MarkSpan(r.left, r.right, y);
    }
    // Calls f(y, begin, end) for every written span.
    template <class F>
    void ForEach(F f) const {
        for (size_t y = 0; y < begin_.size(); ++y) {
            if (begin_[y] < end_[y]) f(static_cast<int>(y), begin_[y], end_[y]);
        }
    }
    // Calls f(y, begin, end) for every written span, then forgets them.
    template <class F>
    void Drain(F f) {
        ForEach(f);
        Forget();
    }
    void Forget() {
        std::fill(begin_.begin(), begin_.end(), INT_MAX);
        std::fill(end_.begin(), end_.end(), 0);
    }

private:
    std::vector<int> begin_, end_;
};

// The record of a frame: each command a tag, the size of what follows, then its payload.
// Every field is four bytes wide, so records compare byte for byte with no padding.
enum class Command : uint32_t { Clear, Strip, Text };

struct ClearCommand {
    uint32_t target, depth;
    D3DCOLOR colour;
    float z;
};

struct StripCommand {
    float worldViewProj[16];
    uint32_t depthTest, fill, cull, count;  // followed by count StripVertex
};

// A vertex as the strip's index names it, its colour already through texture stage 0.
struct StripVertex {
    float x, y, z;
    uint32_t colour;
};

struct TextCommand {
    D3DCOLOR colour;
    int32_t clip[4];  // left, top, right, bottom
    uint32_t quadCount;  // followed by each TextQuad and its coverage, rows padded to 4 bytes
};

struct TextQuad {
    int32_t x, y, width, height;
};

size_t CoverageBytes(const TextQuad& quad) {
    return static_cast<size_t>(quad.height) * ((quad.width + 3) & ~3);
}

// Enough for a few hundred draws: no frame of this program grows the records.
const size_t kRecordReserve = 1 << 18;
const size_t kCommandReserve = 4096;

// Past this many separate rectangles a frame's changes are drawn as one rectangle around them.
const size_t kMostChangedRects = 8;
// Rows of the same span are sent as one rectangle; rows of another span join it too while
// that sends no more than this many pixels that did not change, fewer than what one more
// rectangle costs the window system.
const int64_t kUnchangedPixelsPerRect = 1024;
const size_t kMostPresentedRects = 64;

// A recorded command: its tag, and the size and start of its payload.
struct CommandRef {
    Command command;
    uint32_t size;
    const uint8_t* payload;
    size_t end;  // where the next command starts
};

CommandRef CommandAt(const std::vector<uint8_t>& record, size_t at) {
    CommandRef ref;
    std::memcpy(&ref.command, &record[at], 4);
    std::memcpy(&ref.size, &record[at + 4], 4);
    ref.payload = &record[at + 8];
    ref.end = at + 8 + ref.size;
    return ref;
}

class SoftBackend final : public Backend {
public:
    SoftBackend(std::unique_ptr<host::PixelSurface> surface, host::Size backBuffer,
                bool depthBuffer)
        : surface_(std::move(surface)), size_(backBuffer), hasDepth_(depthBuffer),
          whole_{0, 0, backBuffer.width, backBuffer.height}, scissor_(whole_) {
        size_t pixels = static_cast<size_t>(size_.width) * size_.height;
        ownColour_.reset(static_cast<uint32_t*>(std::calloc(pixels, sizeof(uint32_t))));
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

    // Buffers live in the front end's CPU copies, which draws read directly.
    uint32_t CreateBuffer(UINT) override { return 0; }
    void UploadBuffer(uint32_t, UINT, const uint8_t*, UINT) override {}
    void DestroyBuffer(uint32_t) override {}

    void Clear(bool target, bool depth, D3DCOLOR colour, float z) override {
        size_t start = BeginCommand(Command::Clear);
        Append(ClearCommand{target, depth, colour, z});
        FinishCommand(start);
    }

    void DrawStrip(const StripDraw& draw) override {
        size_t start = BeginCommand(Command::Strip);
        StripCommand command;
        std::memcpy(command.worldViewProj, draw.state.worldViewProj.m,
                    sizeof command.worldViewProj);
        command.depthTest = draw.state.depthTest;
        command.fill = static_cast<uint32_t>(draw.state.fill);
        command.cull = static_cast<uint32_t>(draw.state.cull);
        command.count = draw.indexCount;
        Append(command);
        size_t at = record_.size();
        record_.resize(at + draw.indexCount * sizeof(StripVertex));
        // Locals, since the record written might otherwise alias any of them.
        uint8_t* out = &record_[at];
        const DrawState state = draw.state;
        const uint8_t* const vertices = draw.vertices + size_t(draw.baseVertex) * draw.stride;
        const uint16_t* const indices = draw.indices + draw.startIndex;
        const size_t stride = draw.stride;
        const int diffuseOffset = draw.diffuseOffset;
        for (UINT i = 0; i < draw.indexCount; ++i, out += sizeof(StripVertex)) {
            const uint8_t* vertex = vertices + indices[i] * stride;
            // Written piece by piece: a vertex assembled on the stack and copied whole stalls
            // on the store that has not reached memory yet.
            uint32_t colour = 0xFFFFFFFFu;
            if (diffuseOffset >= 0) std::memcpy(&colour, vertex + diffuseOffset, 4);
            colour = StageOutput(state, colour);
            std::memcpy(out, vertex, 12);
            std::memcpy(out + 12, &colour, 4);
        }
        FinishCommand(start);
    }

    // Each quad is cut to the atlas here, and its coverage copied.
    void DrawText(const TextDraw& draw) override {
        size_t start = BeginCommand(Command::Text);
        TextCommand command{draw.colour,
                            {static_cast<int32_t>(draw.clip.left),
                             static_cast<int32_t>(draw.clip.top),
                             static_cast<int32_t>(draw.clip.right),
                             static_cast<int32_t>(draw.clip.bottom)},
                            static_cast<uint32_t>(std::max(draw.quadCount, 0))};
        Append(command);
        for (int q = 0; q < draw.quadCount; ++q) {
            const TextDraw::Quad& quad = draw.quads[q];
            int left = std::max(quad.atlasX, 0), top = std::max(quad.atlasY, 0);
            int right = std::min(quad.atlasX + quad.width, draw.atlasWidth);
            int bottom = std::min(quad.atlasY + quad.height, draw.atlasHeight);
            TextQuad cut{quad.x + left - quad.atlasX, quad.y + top - quad.atlasY,
                         std::max(right - left, 0), std::max(bottom - top, 0)};
            Append(cut);
            const size_t rowBytes = (cut.width + 3) & ~3;
            const size_t at = record_.size();
            record_.resize(at + CoverageBytes(cut));  // zeros, the rows' padding among them
            for (int y = 0; y < cut.height; ++y) {
                std::memcpy(&record_[at + y * rowBytes],
                            draw.atlas + static_cast<size_t>(top + y) * draw.atlasWidth + left,
                            static_cast<size_t>(cut.width));
            }
        }
        FinishCommand(start);
    }

    // The frame is drawn here, from its record.
    void Present() override {
        host::PixelView window = LockWindow();
        ChooseTarget(window);
        changedRects_.clear();
        if (!DrawChangesOnly()) DrawEverything();
        const std::vector<Rect>* shown = &changedRects_;
        if (!drawingIntoWindow_) {
            StretchInto(window);
            shown = &windowRects_;
        }
        surface_->Present(shown->data(), static_cast<int>(shown->size()));
        previousClearsAll_ = ClearsEverything(record_);
        std::swap(record_, previous_);
        record_.clear();
        std::swap(footprints_, previousFootprints_);
        footprints_.clear();
        transformed_ = nullptr;
        targetHoldsPrevious_ = true;
    }

    bool ReadPresentedFrame(Image* image) override {
        host::PixelView window;
        if (!surface_->ReadShown(&window)) return false;  // a real window is read from the screen
        image->width = window.size.width;
        image->height = window.size.height;
        image->pixels.resize(static_cast<size_t>(image->width) * image->height);
        if (image->pixels.empty()) return true;  // rows without width have nothing to copy
        for (int y = 0; y < image->height; ++y) {
            std::memcpy(&image->pixels[static_cast<size_t>(y) * image->width],
                        window.pixels + static_cast<size_t>(y) * window.pitch,
                        static_cast<size_t>(image->width) * 4);
        }
        return true;
    }

private:
    // ---- The record -----------------------------------------------------------------------

    template <class T>
    void Append(const T& value) {
        size_t at = record_.size();
        record_.resize(at + sizeof value);
        std::memcpy(&record_[at], &value, sizeof value);
    }

    // The tag and a size that FinishCommand fills in; returns where the command starts.
    size_t BeginCommand(Command command) {
        size_t start = record_.size();
        Append(command);
        Append(uint32_t(0));
        return start;
    }

    void FinishCommand(size_t start) {
        uint32_t size = static_cast<uint32_t>(record_.size() - start - 8);
        std::memcpy(&record_[start + 4], &size, 4);
    }

    // Whether the record begins by clearing the colour and, if there is one, the depth: then
    // drawing it again over its own result changes nothing.
    bool ClearsEverything(const std::vector<uint8_t>& record) const {
        if (record.size() < 8 + sizeof(ClearCommand)) return false;
        Command command;
        ClearCommand clear;
        std::memcpy(&command, &record[0], 4);
        std::memcpy(&clear, &record[8], sizeof clear);
        return command == Command::Clear && clear.target && (clear.depth || !hasDepth_);
    }

    // ---- Drawing a frame ------------------------------------------------------------------

    // Every command, each on the whole target.
    void DrawEverything() {
        footprints_.clear();
        for (size_t at = 0; at < record_.size();) {
            CommandRef command = CommandAt(record_, at);
            footprints_.push_back(DrawWhole(command));
            at = command.end;
        }
        // What the clears restored is marked already; what was drawn since is still dirty.
        colourDirty_.ForEach([&](int y, int begin, int end) { changed_.MarkSpan(begin, end, y); });
        CollectChangedRows();
    }

    // Draws the command and returns the rectangle it may write.
    Rect DrawWhole(const CommandRef& command) {
        switch (command.command) {
            case Command::Clear: ExecuteClear(command.payload); return whole_;
            case Command::Strip: {
                Rect footprint = TransformStrip(command.payload);
                DrawStripWithin(command.payload, whole_);
                return footprint;
            }
            case Command::Text:
                DrawTextWithin(command.payload, whole_);
                return TextFootprint(command.payload, 0);
        }
        return whole_;
    }

    // When the target holds the last frame, which began by clearing everything, and this frame
    // has as many commands, beginning with the same clear, only the pixels that a differing
    // command reaches can differ: those are cleared and every command is drawn inside them
    // again. False when the frame has to be drawn whole.
    bool DrawChangesOnly() {
        if (!targetHoldsPrevious_ || !previousClearsAll_) return false;
        damage_.clear();
        footprints_.clear();
        size_t at = 0, previousAt = 0;
        while (at < record_.size() && previousAt < previous_.size()) {
            CommandRef now = CommandAt(record_, at), before = CommandAt(previous_, previousAt);
            const Rect& beforeFootprint = previousFootprints_[footprints_.size()];
            bool same = now.size == before.size &&
                        std::memcmp(&record_[at], &previous_[previousAt], 8 + now.size) == 0;
            if (same) {
                footprints_.push_back(beforeFootprint);
            } else {
                if (footprints_.empty()) return false;  // the first clear differs
                footprints_.push_back(Footprint(now));
                if (!AddChange(before, beforeFootprint, now, footprints_.back())) return false;
            }
            at = now.end;
            previousAt = before.end;
        }
        if (at != record_.size() || previousAt != previous_.size()) return false;
        if (!damage_.empty()) Redraw();
        changedRects_ = damage_;
        return true;
    }

    // Where a command may write, without drawing it.
    Rect Footprint(const CommandRef& command) {
        switch (command.command) {
            case Command::Clear: return whole_;
            case Command::Strip: return TransformStrip(command.payload);
            case Command::Text: return TextFootprint(command.payload, 0);
        }
        return whole_;
    }

    // The pixels that may differ because one command became another. Text keeps its leading
    // glyphs when only later ones changed (as a counter's digits do). False once that is
    // everything.
    bool AddChange(const CommandRef& before, const Rect& beforeFootprint, const CommandRef& now,
                   const Rect& nowFootprint) {
        if (before.command == Command::Text && now.command == Command::Text) {
            uint32_t firstChanged = FirstChangedQuad(before.payload, now.payload);
            AddDamage(TextFootprint(before.payload, firstChanged));
            AddDamage(TextFootprint(now.payload, firstChanged));
        } else {
            AddDamage(beforeFootprint);
            AddDamage(nowFootprint);
        }
        return !(damage_.size() == 1 && Area(damage_[0]) == Area(whole_));
    }

    // Keeps the damage a set of rectangles that do not overlap, so that no pixel is drawn
    // twice: a text blend is not idempotent.
    void AddDamage(Rect rect) {
        rect = Intersection(rect, whole_);
        if (IsEmpty(rect)) return;
        for (size_t i = 0; i < damage_.size();) {
            if (!Overlap(damage_[i], rect)) {
                ++i;
                continue;
            }
            rect = Hull(rect, damage_[i]);
            damage_.erase(damage_.begin() + static_cast<ptrdiff_t>(i));
            i = 0;
        }
        damage_.push_back(rect);
        if (damage_.size() > kMostChangedRects) {
            for (const Rect& r : damage_) rect = Hull(rect, r);
            damage_.assign(1, rect);
        }
    }

    // Clears the damage as the frame's first command does, then draws each later command that
    // reaches it, inside it alone.
    void Redraw() {
        ClearCommand first;
        std::memcpy(&first, &record_[8], sizeof first);
        const uint16_t depth = DepthValue(first.z);
        for (const Rect& rect : damage_) {
            FillColour(rect, first.colour);
            if (hasDepth_) FillDepth(rect, depth);
        }
        size_t index = 0;
        for (size_t at = 0; at < record_.size(); ++index) {
            CommandRef command = CommandAt(record_, at);
            at = command.end;
            if (index == 0 || !ReachesDamage(footprints_[index])) continue;
            if (command.command == Command::Strip) TransformStrip(command.payload);
            for (const Rect& rect : damage_) {
                Rect part = Intersection(rect, footprints_[index]);
                if (IsEmpty(part)) continue;
                switch (command.command) {
                    case Command::Clear: ExecuteClearWithin(command.payload, part); break;
                    case Command::Strip: DrawStripWithin(command.payload, part); break;
                    case Command::Text: DrawTextWithin(command.payload, part); break;
                }
            }
        }
    }

    bool ReachesDamage(const Rect& footprint) const {
        for (const Rect& rect : damage_) {
            if (Overlap(rect, footprint)) return true;
        }
        return false;
    }

    // The changed rows as few rectangles, each wasting little.
    void CollectChangedRows() {
        Rect current{};
        int64_t changedInCurrent = 0;
        changed_.Drain([&](int y, int begin, int end) {
            Rect row{begin, y, end, y + 1};
            Rect joined = Hull(current, row);
            bool adjoins = current.bottom == y && !IsEmpty(current);
            if (adjoins && Area(joined) - changedInCurrent - (end - begin) <= kUnchangedPixelsPerRect) {
                current = joined;
                changedInCurrent += end - begin;
                return;
            }
            AddChangedRect(current);
            current = row;
            changedInCurrent = end - begin;
        });
        AddChangedRect(current);
    }

    void AddChangedRect(const Rect& rect) {
        if (IsEmpty(rect)) return;
        if (changedRects_.size() == kMostPresentedRects) {
            changedRects_.back() = Hull(changedRects_.back(), rect);
            return;
        }
        changedRects_.push_back(rect);
    }

    // ---- Commands -------------------------------------------------------------------------

    void ExecuteClear(const uint8_t* payload) {
        ClearCommand clear;
        std::memcpy(&clear, payload, sizeof clear);
        if (clear.target) ClearColour(clear.colour);
        if (clear.depth && hasDepth_) ClearDepth(DepthValue(clear.z));
    }

    void ExecuteClearWithin(const uint8_t* payload, const Rect& rect) {
        ClearCommand clear;
        std::memcpy(&clear, payload, sizeof clear);
        if (clear.target) FillColour(rect, clear.colour);
        if (clear.depth && hasDepth_) FillDepth(rect, DepthValue(clear.z));
    }

    // Transforms the strip's vertices into clip_, unless they are there already; returns the
    // rectangle its pixels lie in.
    Rect TransformStrip(const uint8_t* payload) {
        if (payload == transformed_) return transformedFootprint_;
        StripCommand strip;
        std::memcpy(&strip, payload, sizeof strip);
        transformed_ = payload;
        transformedFootprint_ = TransformVertices(strip, payload + sizeof strip);
        return transformedFootprint_;
    }

    // Draws the strip whose vertices are in clip_, its pixels inside the rectangle only.
    void DrawStripWithin(const uint8_t* payload, const Rect& within) {
        StripCommand strip;
        std::memcpy(&strip, payload, sizeof strip);
        depthTest_ = strip.depthTest && hasDepth_;
        cull_ = static_cast<D3DCULL>(strip.cull);
        scissor_ = within;
        int count = static_cast<int>(strip.count);
        lineBounds_ = Bounds();
        switch (static_cast<D3DFILLMODE>(strip.fill)) {
            case D3DFILL_POINT:
                for (int i = 0; i < count; ++i) DrawPoint(clip_[i]);
                break;
            case D3DFILL_WIREFRAME:
                DrawWireframe(count);
                break;
            default:
                for (int t = 0; t + 2 < count; ++t) {
                    if (IsCulled(t)) continue;
                    FillClippedTriangle(clip_[t], clip_[t + 1], clip_[t + 2]);
                }
        }
        MarkLines();
        scissor_ = whole_;
    }

    // The rectangle around all of a strip's lines is marked at once, for the next clear: a
    // strip's lines are many and short, and marking each would cost more than drawing it.
    struct Bounds {
        float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
        void Add(float x, float y) {
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    };

    // A line's pixels lie within half a pixel of it; one more covers rounding.
    Rect AroundBounds(const Bounds& bounds) const {
        auto clamp = [](float v, int high) {
            return static_cast<int>(Clamp(v, 0.0f, static_cast<float>(high)));
        };
        return Rect{clamp(bounds.left - 1.0f, size_.width), clamp(bounds.top - 1.0f, size_.height),
                    clamp(bounds.right + 2.0f, size_.width),
                    clamp(bounds.bottom + 2.0f, size_.height)};
    }

    void MarkLines() {
        if (!(lineBounds_.left <= lineBounds_.right)) return;
        Rect marked = Intersection(AroundBounds(lineBounds_), scissor_);
        colourDirty_.MarkRect(marked);
        if (depthTest_) depthDirty_.MarkRect(marked);
    }

    void DrawTextWithin(const uint8_t* payload, const Rect& within) {
        TextCommand text;
        std::memcpy(&text, payload, sizeof text);
        payload += sizeof text;
        for (uint32_t q = 0; q < text.quadCount; ++q) {
            TextQuad quad;
            std::memcpy(&quad, payload, sizeof quad);
            payload += sizeof quad;
            BlendQuad(text, quad, payload, within);
            payload += CoverageBytes(quad);
        }
    }

    // The pixels a text command's quads from the given one on may write.
    Rect TextFootprint(const uint8_t* payload, uint32_t firstQuad) const {
        TextCommand text;
        std::memcpy(&text, payload, sizeof text);
        payload += sizeof text;
        Rect clip = Intersection(Rect{text.clip[0], text.clip[1], text.clip[2], text.clip[3]},
                                 whole_);
        Rect footprint{};
        for (uint32_t q = 0; q < text.quadCount; ++q) {
            TextQuad quad;
            std::memcpy(&quad, payload, sizeof quad);
            payload += sizeof quad + CoverageBytes(quad);
            Rect drawn = Intersection(
                Rect{quad.x, quad.y, quad.x + quad.width, quad.y + quad.height}, clip);
            if (q >= firstQuad && !IsEmpty(drawn)) footprint = Hull(footprint, drawn);
        }
        return footprint;
    }

    // The first quad in which two text commands differ; 0 when their colour or clip does.
    static uint32_t FirstChangedQuad(const uint8_t* a, const uint8_t* b) {
        TextCommand textA, textB;
        std::memcpy(&textA, a, sizeof textA);
        std::memcpy(&textB, b, sizeof textB);
        if (textA.colour != textB.colour || std::memcmp(textA.clip, textB.clip, sizeof textA.clip))
            return 0;
        a += sizeof textA;
        b += sizeof textB;
        uint32_t q = 0;
        for (; q < textA.quadCount && q < textB.quadCount; ++q) {
            TextQuad quad;
            std::memcpy(&quad, a, sizeof quad);
            size_t bytes = sizeof quad + CoverageBytes(quad);
            if (std::memcmp(a, b, bytes) != 0) break;
            a += bytes;
            b += bytes;
        }
        return q;
    }

    // ---- Frame targets --------------------------------------------------------------------

    // Memory that comes back fresh no longer holds what the buffers remember of it.
    host::PixelView LockWindow() {
        host::PixelView view = surface_->Lock();
        if (view.fresh) windowContentLost_ = true;
        return view;
    }

    // The back buffer's contents are discarded at every Present, so each frame may choose
    // where it is drawn.
    void ChooseTarget(const host::PixelView& window) {
        drawingIntoWindow_ = window.pixels && window.size.width == size_.width &&
                             window.size.height == size_.height;
        uint32_t* target = drawingIntoWindow_ ? window.pixels : ownColour_.get();
        int pitch = drawingIntoWindow_ ? window.pitch : size_.width;
        if (target != colour_ || (drawingIntoWindow_ && windowContentLost_)) {
            colourKnown_ = false;
            targetHoldsPrevious_ = false;
        }
        if (drawingIntoWindow_) windowContentLost_ = false;
        colour_ = target;
        pitch_ = pitch;
    }

    void ClearColour(D3DCOLOR colour) {
        if (colourKnown_ && clearColour_ == colour) {
            colourDirty_.Drain([&](int y, int begin, int end) {
                Fill(colour_ + Offset(begin, y), colour_ + Offset(end, y), colour);
                changed_.MarkSpan(begin, end, y);
            });
            return;
        }
        FillColour(whole_, colour);
        changed_.MarkRect(whole_);
        colourDirty_.Forget();
        colourKnown_ = true;
        clearColour_ = colour;
    }

    void ClearDepth(uint16_t value) {
        if (depthKnown_ && clearDepth_ == value) {
            depthDirty_.Drain([&](int y, int begin, int end) {
                uint16_t* row = &depth_[static_cast<size_t>(y) * size_.width];
                Fill(row + begin, row + end, value);
            });
            return;
        }
        FillDepth(whole_, value);
        depthDirty_.Forget();
        depthKnown_ = true;
        clearDepth_ = value;
    }

    // A rectangle of colour the buffer's knowledge does not cover: marked as written.
    void FillColour(const Rect& rect, D3DCOLOR colour) {
        for (int y = rect.top; y < rect.bottom; ++y)
            Fill(colour_ + Offset(rect.left, y), colour_ + Offset(rect.right, y), colour);
        if (!(colourKnown_ && clearColour_ == colour)) colourDirty_.MarkRect(rect);
    }

    void FillDepth(const Rect& rect, uint16_t value) {
        for (int y = rect.top; y < rect.bottom; ++y) {
            uint16_t* row = &depth_[static_cast<size_t>(y) * size_.width];
            Fill(row + rect.left, row + rect.right, value);
        }
        if (!(depthKnown_ && clearDepth_ == value)) depthDirty_.MarkRect(rect);
    }

    size_t Offset(int x, int y) const { return static_cast<size_t>(y) * pitch_ + x; }

    // Nearest sample, as a GL blit does: the source pixel under each destination centre. Only
    // what changed is stretched again, unless the window's memory lost the last stretch.
    void StretchInto(const host::PixelView& window) {
        windowRects_.clear();
        if (!window.pixels) return;
        MapStretch(window.size);
        if (windowContentLost_) {
            windowRects_.push_back(Rect{0, 0, window.size.width, window.size.height});
            windowContentLost_ = false;
        } else {
            for (const Rect& r : changedRects_) {
                Rect dest{firstColumn_[r.left], firstRow_[r.top], firstColumn_[r.right],
                          firstRow_[r.bottom]};
                if (!IsEmpty(dest)) windowRects_.push_back(dest);
            }
        }
        for (const Rect& dest : windowRects_) StretchRect(window, dest);
    }

    // Where each destination column and row samples, and the first destination column and
    // row that samples each source one or a later one.
    void MapStretch(host::Size window) {
        if (window.width == stretched_.width && window.height == stretched_.height) return;
        stretched_ = window;
        MapAxis(size_.width, window.width, &sourceColumns_, &firstColumn_);
        MapAxis(size_.height, window.height, &sourceRows_, &firstRow_);
    }

    static void MapAxis(int source, int dest, std::vector<int>* sample, std::vector<int>* first) {
        sample->resize(static_cast<size_t>(dest));
        first->assign(static_cast<size_t>(source) + 1, dest);
        for (int d = dest - 1; d >= 0; --d) {
            int s = static_cast<int>((2 * int64_t(d) + 1) * source / (2 * int64_t(dest)));
            (*sample)[d] = s;
            (*first)[s] = d;
        }
        for (int s = source - 1; s >= 0; --s) (*first)[s] = std::min((*first)[s], (*first)[s + 1]);
    }

    // A destination row that samples the same source row as the one above it is a copy of it.
    void StretchRect(const host::PixelView& window, const Rect& dest) {
        const size_t width = static_cast<size_t>(dest.right - dest.left);
        for (int y = dest.top; y < dest.bottom; ++y) {
            uint32_t* row = window.pixels + static_cast<size_t>(y) * window.pitch + dest.left;
            if (y > dest.top && sourceRows_[y] == sourceRows_[y - 1]) {
                std::memcpy(row, row - window.pitch, width * 4);
                continue;
            }
            const uint32_t* source = &ownColour_[static_cast<size_t>(sourceRows_[y]) * size_.width];
            if (window.size.width == size_.width) {
                std::memcpy(row, source + dest.left, width * 4);
                continue;
            }
            const int* columns = &sourceColumns_[dest.left];
            for (size_t x = 0; x < width; ++x) row[x] = source[columns[x]];
        }
    }

    // ---- Vertices -------------------------------------------------------------------------

    // Returns the rectangle the strip's pixels lie in: the whole target when any vertex lies
    // beyond a clip plane.
    Rect TransformVertices(const StripCommand& strip, const uint8_t* vertices) {
        if (clip_.size() < strip.count) clip_.resize(strip.count);
        // Locals, since the vertices written might otherwise alias the matrix.
        float m[16];  // row by row
        std::memcpy(m, strip.worldViewProj, sizeof m);
        ClipVertex* const clip = clip_.data();
        Bounds bounds;
        unsigned outside = 0;
        for (uint32_t i = 0; i < strip.count; ++i) {
            StripVertex in;
            std::memcpy(&in, vertices + i * sizeof in, sizeof in);
            float p[4];
            for (int c = 0; c < 4; ++c)
                p[c] = in.x * m[c] + in.y * m[4 + c] + in.z * m[8 + c] + m[12 + c];
            ClipVertex& out = clip[i];
            std::memcpy(out.p, p, sizeof p);
            out.colour = in.colour;
            unsigned outcode = Outcode(p);
            if (!outcode && !Project(p, in.colour, &out.screen)) outcode = kNotFinite | kAllPlanes;
            out.outcode = outcode;
            outside |= outcode;
            if (!outcode) bounds.Add(out.screen.x, out.screen.y);
        }
        if (outside) return whole_;
        if (strip.count == 0) return Rect{};
        return AroundBounds(bounds);
    }

    // Where a vertex lands on the screen; false when it is not in front of the eye or the
    // division leaves the finite numbers (w = 0, or a w so small that 1 / w overflows).
    bool Project(const float p[4], uint32_t colour, ScreenVertex* screen) const {
        if (!(p[3] > 0.0f)) return false;
        float inverseW = 1.0f / p[3];
        float x = (p[0] * inverseW + 1.0f) * 0.5f * size_.width;
        float y = (1.0f - p[1] * inverseW) * 0.5f * size_.height, z = p[2] * inverseW;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
        // Inside the clip planes, so on the back buffer or within rounding of it.
        *screen = ScreenVertex{x, y, z, colour, FloorToInt(x + 0.5f), FloorToInt(y + 0.5f)};
        return true;
    }

    // The original culls by winding on its y-down screen, every other triangle of a strip
    // reversed. The sign of the clip-space determinant is that winding, also for triangles
    // that reach behind the eye.
    bool IsCulled(int t) const {
        if (cull_ == D3DCULL_NONE) return false;
        const float* a = clip_[t].p;
        const float* b = clip_[t + 1].p;
        const float* c = clip_[t + 2].p;
        float det = a[0] * (b[1] * c[3] - c[1] * b[3]) - a[1] * (b[0] * c[3] - c[0] * b[3]) +
                    a[3] * (b[0] * c[1] - c[0] * b[1]);
        if (t % 2) det = -det;
        bool clockwiseOnScreen = det > 0;  // counter-clockwise with y up
        return cull_ == D3DCULL_CW ? clockwiseOnScreen : !clockwiseOnScreen;
    }

    // ---- Points and lines -----------------------------------------------------------------

    void DrawPoint(const ClipVertex& v) {
        if (v.outcode) return;
        const ScreenVertex& s = v.screen;
        if (s.column >= scissor_.left && s.column < scissor_.right && s.row >= scissor_.top &&
            s.row < scissor_.bottom)
            Plot(s.column, s.row, s.z, s.colour);
    }

    // Every triangle's three edges. Without culling, the strip's edges are those between
    // neighbours and between vertices two apart, each drawn once.
    void DrawWireframe(int count) {
        if (cull_ == D3DCULL_NONE) {
            for (int k = 0; k + 1 < count; ++k) DrawClippedLine(clip_[k], clip_[k + 1]);
            for (int k = 0; k + 2 < count; ++k) DrawClippedLine(clip_[k], clip_[k + 2]);
            return;
        }
        for (int t = 0; t + 2 < count; ++t) {
            if (IsCulled(t)) continue;
            DrawClippedLine(clip_[t], clip_[t + 1]);
            DrawClippedLine(clip_[t + 1], clip_[t + 2]);
            DrawClippedLine(clip_[t + 2], clip_[t]);
        }
    }

    void DrawClippedLine(const ClipVertex& a, const ClipVertex& b) {
        // Both beyond one plane, or either not finite: a line to infinity has no end to draw.
        if ((a.outcode & b.outcode) || ((a.outcode | b.outcode) & kNotFinite)) return;
        if (!(a.outcode | b.outcode)) {
            DrawLine(a.screen, b.screen);
            return;
        }
        float t0 = 0.0f, t1 = 1.0f;
        unsigned planes = a.outcode | b.outcode;
        for (int plane = 0; plane < 6; ++plane) {
            if (!(planes & (1u << plane))) continue;
            float da = PlaneDistance(a.p, plane), db = PlaneDistance(b.p, plane);
            float t = da / (da - db);
            if (da < 0) t0 = std::max(t0, t);
            if (db < 0) t1 = std::min(t1, t);
        }
        if (!(t0 <= t1)) return;
        ScreenVertex from, to;
        ClipVertex start = Lerp(a, b, t0), end = Lerp(a, b, t1);
        if (!Project(start.p, start.colour, &from) || !Project(end.p, end.colour, &to)) return;
        DrawLine(from, to);
    }

    // Steps along the major axis, one pixel per column (or row) whose centre lies in
    // [start, end): a line lights its first pixel and leaves its last to the next one.
    void DrawLine(const ScreenVertex& a, const ScreenVertex& b) {
        bool xMajor = std::fabs(b.x - a.x) >= std::fabs(b.y - a.y);
        // The columns (or rows) it lights run between the nearest pixel centres of its ends:
        // none for most lines of a small sphere.
        int from = xMajor ? a.column : a.row, to = xMajor ? b.column : b.row;
        int extent = xMajor ? size_.width : size_.height;
        if (std::max(std::min(from, to), 0) >= std::min(std::max(from, to), extent)) return;
        // Its pixels lie within a pixel of it.
        if (std::max(a.x, b.x) + 2.0f < scissor_.left || std::min(a.x, b.x) - 2.0f > scissor_.right ||
            std::max(a.y, b.y) + 2.0f < scissor_.top || std::min(a.y, b.y) - 2.0f > scissor_.bottom)
            return;
        if (xMajor) {
            DrawLineAlong<true>(a, b);
        } else {
            DrawLineAlong<false>(a, b);
        }
    }

    template <bool XMajor>
    void DrawLineAlong(ScreenVertex a, ScreenVertex b) {
        float aMajor = XMajor ? a.x : a.y, bMajor = XMajor ? b.x : b.y;
        if (aMajor > bMajor) {
            std::swap(a, b);
            std::swap(aMajor, bMajor);
        }
        int first = std::max(XMajor ? a.column : a.row, 0);
        int last = std::min(XMajor ? b.column : b.row, XMajor ? size_.width : size_.height);
        float perMajor = 1.0f / (bMajor - aMajor);
        float aMinor = XMajor ? a.y : a.x;
        float minorStep = ((XMajor ? b.y : b.x) - aMinor) * perMajor;
        float depthStep = (b.z - a.z) * perMajor * 65535.0f;
        float along = static_cast<float>(first) - aMajor;
        // Rounded by truncation: clipping keeps the minor coordinate above -0.5.
        float minor = aMinor + along * minorStep + 0.5f;
        float depth = a.z * 65535.0f + along * depthStep + 0.5f;
        lineBounds_.Add(a.x, a.y);
        lineBounds_.Add(b.x, b.y);
        // Inside the scissor the steps are the ones the whole line takes, sums included, so
        // that its pixels there are the ones it draws anywhere.
        const int majorBegin = XMajor ? scissor_.left : scissor_.top;
        const int minorBegin = XMajor ? scissor_.top : scissor_.left;
        const unsigned minorSpan =
            static_cast<unsigned>(XMajor ? scissor_.bottom - scissor_.top : scissor_.right - scissor_.left);
        last = std::min(last, XMajor ? scissor_.right : scissor_.bottom);
        for (; first < std::min(majorBegin, last); ++first) {
            minor += minorStep;
            depth += depthStep;
        }
        // Locals, since a pixel written might otherwise alias any member.
        uint32_t* const target = colour_;
        uint16_t* const depthBuffer = depthTest_ ? depth_.data() : nullptr;
        const size_t pitch = static_cast<size_t>(pitch_), width = static_cast<size_t>(size_.width);
        const bool flat = a.colour == b.colour;
        for (int i = first; i < last; ++i, minor += minorStep, depth += depthStep) {
            int j = static_cast<int>(minor);
            if (static_cast<unsigned>(j - minorBegin) >= minorSpan) continue;
            size_t x = static_cast<size_t>(XMajor ? i : j), y = static_cast<size_t>(XMajor ? j : i);
            uint32_t colour =
                flat ? a.colour : LerpColour(a.colour, b.colour, (float(i) - aMajor) * perMajor);
            uint32_t& pixel = target[y * pitch + x];
            if (!depthBuffer) {
                pixel = colour;
                continue;
            }
            // Without a branch: where lines cross, the test's outcome is anyone's guess.
            uint16_t value = static_cast<uint16_t>(Clamp(depth, 0.0f, 65535.0f));
            uint16_t& stored = depthBuffer[y * width + x];
            bool passes = value <= stored;
            stored = passes ? value : stored;
            pixel = passes ? colour : pixel;
        }
    }

    // Depth test less-or-equal, with depth writes.
    void Plot(int x, int y, float z, uint32_t colour) {
        if (depthTest_) {
            uint16_t& stored = depth_[static_cast<size_t>(y) * size_.width + x];
            uint16_t value = DepthValue(z);
            if (value > stored) return;
            stored = value;
            depthDirty_.Mark(x, y);
        }
        colour_[Offset(x, y)] = colour;
        colourDirty_.Mark(x, y);
    }

    // ---- Triangles ------------------------------------------------------------------------

    // Cut against every plane the triangle crosses, then filled as a fan.
    void FillClippedTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
        if (a.outcode & b.outcode & c.outcode) return;
        if ((a.outcode | b.outcode | c.outcode) & kNotFinite) return;
        ClipVertex polygon[9] = {a, b, c};  // each plane adds at most one vertex
        int count = 3;
        unsigned planes = a.outcode | b.outcode | c.outcode;
        for (int plane = 0; plane < 6 && count > 0; ++plane) {
            if (planes & (1u << plane)) count = ClipPolygon(polygon, count, plane);
        }
        if (count < 3) return;
        ScreenVertex screen[9];
        for (int i = 0; i < count; ++i) {
            if (!Project(polygon[i].p, polygon[i].colour, &screen[i])) return;
        }
        for (int i = 1; i + 1 < count; ++i) FillTriangle(screen[0], screen[i], screen[i + 1]);
    }

    static int ClipPolygon(ClipVertex* polygon, int count, int plane) {
        ClipVertex kept[9];
        int keptCount = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex& from = polygon[i];
            const ClipVertex& to = polygon[(i + 1) % count];
            float dFrom = PlaneDistance(from.p, plane), dTo = PlaneDistance(to.p, plane);
            if (dFrom >= 0) kept[keptCount++] = from;
            if ((dFrom >= 0) != (dTo >= 0))
                kept[keptCount++] = Lerp(from, to, dFrom / (dFrom - dTo));
        }
        std::copy(kept, kept + keptCount, polygon);
        return keptCount;
    }

    // A pixel is covered when its centre lies inside, or on a top or left edge.
    void FillTriangle(ScreenVertex v0, ScreenVertex v1, ScreenVertex v2) {
        float area = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
        if (!(std::fabs(area) > 0.0f)) return;
        if (area < 0) {
            std::swap(v1, v2);
            area = -area;
        }
        struct Edge {
            float a, b, c;  // a x + b y + c: positive inside
            bool ownsZero;  // a top or a left edge
        };
        auto edge = [](const ScreenVertex& from, const ScreenVertex& to) {
            float ex = to.x - from.x, ey = to.y - from.y;
            return Edge{-ey, ex, ey * from.x - ex * from.y, ey < 0 || (ey == 0 && ex > 0)};
        };
        const Edge e0 = edge(v1, v2), e1 = edge(v2, v0), e2 = edge(v0, v1);  // opposite v0, v1, v2
        const float left = float(scissor_.left), right = float(scissor_.right);
        const float top = float(scissor_.top), bottom = float(scissor_.bottom);
        int xBegin = static_cast<int>(Clamp(std::ceil(std::min({v0.x, v1.x, v2.x})), left, right));
        int yBegin = static_cast<int>(Clamp(std::ceil(std::min({v0.y, v1.y, v2.y})), top, bottom));
        int xEnd = static_cast<int>(
            Clamp(std::floor(std::max({v0.x, v1.x, v2.x})) + 1.0f, left, right));
        int yEnd = static_cast<int>(
            Clamp(std::floor(std::max({v0.y, v1.y, v2.y})) + 1.0f, top, bottom));
        auto inside = [](const Edge& e, float value) {
            return value > 0 || (value == 0 && e.ownsZero);
        };
        bool flat = v0.colour == v1.colour && v1.colour == v2.colour;
        for (int y = yBegin; y < yEnd; ++y) {
            for (int x = xBegin; x < xEnd; ++x) {
                float w0 = e0.a * x + e0.b * y + e0.c;
                float w1 = e1.a * x + e1.b * y + e1.c;
                float w2 = e2.a * x + e2.b * y + e2.c;
                if (!inside(e0, w0) || !inside(e1, w1) || !inside(e2, w2)) continue;
                float l1 = w1 / area, l2 = w2 / area;
                float z = v0.z + l1 * (v1.z - v0.z) + l2 * (v2.z - v0.z);
                uint32_t colour = flat ? v0.colour : Barycentric(v0, v1, v2, 1 - l1 - l2, l1, l2);
                Plot(x, y, z, colour);
            }
        }
    }

    static uint32_t Barycentric(const ScreenVertex& v0, const ScreenVertex& v1,
                                const ScreenVertex& v2, float l0, float l1, float l2) {
        uint32_t result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            float value = l0 * ((v0.colour >> shift) & 0xFF) + l1 * ((v1.colour >> shift) & 0xFF) +
                          l2 * ((v2.colour >> shift) & 0xFF);
            result |= static_cast<uint32_t>(Clamp(value + 0.5f, 0.0f, 255.0f)) << shift;
        }
        return result;
    }

    // ---- Text -----------------------------------------------------------------------------

    void BlendQuad(const TextCommand& text, const TextQuad& quad, const uint8_t* coverage,
                   const Rect& within) {
        int left = std::max({quad.x, text.clip[0], within.left});
        int top = std::max({quad.y, text.clip[1], within.top});
        int right = std::min({quad.x + quad.width, text.clip[2], within.right});
        int bottom = std::min({quad.y + quad.height, text.clip[3], within.bottom});
        if (left >= right) return;
        const uint32_t alpha = text.colour >> 24, opaque = text.colour & 0x00FFFFFFu;
        size_t rowBytes = (quad.width + 3) & ~3;
        for (int y = top; y < bottom; ++y) {
            const uint8_t* row = coverage + (y - quad.y) * rowBytes + (left - quad.x);
            uint32_t* pixels = colour_ + Offset(left, y);
            // A glyph's pixels are mostly uncovered or fully covered, where the blend leaves
            // the pixel as it is or takes the colour's, exactly as Blend would.
            for (int x = 0; x < right - left; ++x) {
                const uint32_t weight = row[x] * alpha;
                if (weight == 0) continue;
                pixels[x] = weight == kFullWeight ? (pixels[x] & 0xFF000000u) | opaque
                                                  : Blend(pixels[x], text.colour, weight);
            }
            colourDirty_.MarkSpan(left, right, y);
        }
    }

    static const uint32_t kFullWeight = 255 * 255;

    // weight: coverage times alpha, 0..kFullWeight.
    static uint32_t Blend(uint32_t under, uint32_t over, uint32_t weight) {
        auto channel = [&](int shift) {
            uint32_t u = (under >> shift) & 0xFF, o = (over >> shift) & 0xFF;
            return ((o * weight + u * (kFullWeight - weight) + kFullWeight / 2) / kFullWeight)
                   << shift;
        };
        return (under & 0xFF000000u) | channel(0) | channel(8) | channel(16);
    }

    std::unique_ptr<host::PixelSurface> surface_;
    host::Size size_;
    bool hasDepth_;
    const Rect whole_;  // the back buffer
    struct Free {
        void operator()(void* memory) const { std::free(memory); }
    };
    // The back buffer while the window's size differs. Zeroed by the system as it is first
    // touched, so while the window has the back buffer's size it takes no memory at all.
    std::unique_ptr<uint32_t[], Free> ownColour_;
    std::vector<uint16_t> depth_;
    std::vector<ClipVertex> clip_;  // the current draw's vertices, one per index
    const uint8_t* transformed_ = nullptr;  // the payload of the strip in clip_, in record_
    Rect transformedFootprint_;
    host::Size stretched_;  // the window size the maps below are for
    std::vector<int> sourceColumns_, sourceRows_, firstColumn_, firstRow_;
    DirtyRows colourDirty_, depthDirty_;
    DirtyRows changed_;  // pixels of the target changed since the last Present

    uint32_t* colour_ = nullptr;  // the colour target of this frame
    int pitch_ = 0;
    Rect scissor_;  // the pixels the command being drawn may write
    bool drawingIntoWindow_ = false;
    bool windowContentLost_ = true;
    bool colourKnown_ = false;  // every pixel outside colourDirty_ holds clearColour_
    D3DCOLOR clearColour_ = 0;
    bool depthKnown_ = false;
    uint16_t clearDepth_ = 0;
    bool depthTest_ = false;  // of the strip being drawn
    D3DCULL cull_ = D3DCULL_NONE;
    Bounds lineBounds_;  // of the strip's lines drawn so far
    std::vector<uint8_t> record_, previous_;  // this frame's calls, and the last frame's
    std::vector<Rect> footprints_, previousFootprints_;  // where each of their commands writes
    bool targetHoldsPrevious_ = false;  // the target holds what previous_ drew
    bool previousClearsAll_ = false;
    std::vector<Rect> damage_;  // the pixels this frame may change, no two overlapping
    std::vector<Rect> changedRects_;  // of the target, changed by this frame
    std::vector<Rect> windowRects_;   // of the window, changed by this frame's stretch
};

}  // namespace

std::unique_ptr<Backend> CreateSoftware(const std::shared_ptr<host::Window>& window,
                                        host::Size backBuffer, bool depthBuffer, Asked, bool,
                                        Refusal* refusal) {
    auto surface =
        host::CreateSurface<host::PixelSurface>(host::CurrentHost(), window, &refusal->reason);
    if (!surface) return nullptr;
    return std::make_unique<SoftBackend>(std::move(surface), backBuffer, depthBuffer);
}

}  // namespace d3d8
