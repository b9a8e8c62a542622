// The software back end inside: the device drawn on the CPU, for machines without a GPU and as the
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
// drawn again inside them alone, each strip from the vertices transformed when it was last
// drawn, unless it has moved since. The window is sent only the pixels that changed.
//
// One class, its work split by file: soft_backend.cpp records the calls; soft_replay.cpp draws
// a frame from its record, all of it or only what changed; soft_raster.cpp turns commands into
// pixels; soft_target.cpp holds the frame's target and puts it on the window, stretched where
// the window's size differs.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "d3d8/backend.h"

namespace d3d8 {
namespace soft {

// Bits of the clip planes a vertex lies beyond, in the order of PlaneDistance.
const unsigned kAllPlanes = 0x3F;
const unsigned kNotFinite = 0x40;  // beyond every plane, and never clipped

inline float PlaneDistance(const float p[4], int plane) {
    switch (plane) {
        case 0: return p[3] + p[0];  // left
        case 1: return p[3] - p[0];  // right
        case 2: return p[3] + p[1];  // bottom
        case 3: return p[3] - p[1];  // top
        case 4: return p[2];         // near
        default: return p[3] - p[2];  // far
    }
}

inline unsigned Outcode(const float p[4]) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) ||
        !std::isfinite(p[3]))
        return kNotFinite | kAllPlanes;
    const float x = p[0], y = p[1], z = p[2], w = p[3];
    return unsigned(w + x < 0) | unsigned(w - x < 0) << 1 | unsigned(w + y < 0) << 2 |
           unsigned(w - y < 0) << 3 | unsigned(z < 0) << 4 | unsigned(w - z < 0) << 5;
}

// v within [low, high], NaN as low: so that a conversion to an integer is always defined.
inline float Clamp(float v, float low, float high) { return v > low ? std::min(v, high) : low; }

// Floor of a value well inside the range of int; std::floor is a library call on baseline
// x86-64, and lines are many.
inline int FloorToInt(float v) {
    int truncated = static_cast<int>(v);
    return truncated - (v < static_cast<float>(truncated));
}

// t is clamped to the ends: a line's first pixel centre may lie before the line begins.
inline uint32_t LerpColour(uint32_t a, uint32_t b, float t) {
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

inline uint32_t ModulateColour(uint32_t a, uint32_t b) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t product = ((a >> shift) & 0xFF) * ((b >> shift) & 0xFF);
        result |= ((product + 127) / 255) << shift;
    }
    return result;
}

// What texture stage 0 makes of a vertex's colour.
inline uint32_t StageOutput(const DrawState& state, uint32_t vertexColour) {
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

// Whether texture stage 0 leaves every vertex's colour as it is.
inline bool PassesColourThrough(const DrawState& state) {
    if (state.lighting) return false;
    switch (state.stage.op) {
        case StageColour::Op::SelectArg1: return state.stage.arg1IsDiffuse;
        case StageColour::Op::SelectArg2: return state.stage.arg2IsDiffuse;
        case StageColour::Op::Modulate: return false;
    }
    return false;
}

// A vertex on the back buffer: x right and y down in pixels, depth 0..1.
struct ScreenVertex {
    float x, y, z;
    uint32_t colour;
    int column, row;  // of the pixel whose centre is nearest: the floor of x + 0.5, of y + 0.5
};

// A line set up to be drawn, whatever the scissor: the columns (or rows) whose pixels it
// lights along its major axis, its minor coordinate and depth at the first of them and their
// steps, and how its colour runs from one end to the other.
struct Line {
    bool xMajor;
    int first, last;  // [first, last)
    float minor, minorStep, depth, depthStep;
    float start, perMajor;      // the major coordinate of its first end; one over its length
    float minorLow, minorHigh;  // the minor coordinates of its ends
    uint32_t from, to;          // the vertices at its first and last end, whose colours it takes
};

struct ClipVertex {
    float p[4];  // x, y, z, w
    uint32_t colour;
    unsigned outcode;
    ScreenVertex screen;  // where it lands, when the outcode is 0
};

inline ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t) {
    ClipVertex v;
    for (int i = 0; i < 4; ++i) v.p[i] = a.p[i] + (b.p[i] - a.p[i]) * t;
    v.colour = LerpColour(a.colour, b.colour, t);
    v.outcode = 0;
    return v;
}

inline uint16_t DepthValue(float z) {
    return static_cast<uint16_t>(Clamp(z, 0.0f, 1.0f) * 65535.0f + 0.5f);
}

using host::Rect;

inline bool IsEmpty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

inline bool Overlap(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

inline Rect Intersection(const Rect& a, const Rect& b) {
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// The smallest rectangle around both.
inline Rect Hull(const Rect& a, const Rect& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

inline int64_t Area(const Rect& r) { return IsEmpty(r) ? 0 : int64_t(r.right - r.left) * (r.bottom - r.top); }

// Where lines are drawn: the colour target and the depth buffer, and the scissor, apart from
// the back end's members, which a pixel written might otherwise alias.
struct LineTarget {
    uint32_t* colour;
    size_t pitch;
    uint16_t* depth;  // null without the depth test, which is less-or-equal, with depth writes
    size_t depthPitch;
    Rect scissor;
};

// Steps the line's pixels in [first, last) along its major axis, from its minor coordinate and
// depth at first.
template <bool XMajor, class ColourAt>
void StepAlong(const LineTarget& target, int first, int last, float minor, float minorStep,
               float depth, float depthStep, ColourAt colourAt) {
    const Rect& scissor = target.scissor;
    const int minorBegin = XMajor ? scissor.top : scissor.left;
    const unsigned minorSpan = static_cast<unsigned>(
        XMajor ? scissor.bottom - scissor.top : scissor.right - scissor.left);
    if (!target.depth) {
        for (int i = first; i < last; ++i, minor += minorStep) {
            int j = static_cast<int>(minor);
            if (static_cast<unsigned>(j - minorBegin) >= minorSpan) continue;
            size_t x = static_cast<size_t>(XMajor ? i : j), y = static_cast<size_t>(XMajor ? j : i);
            target.colour[y * target.pitch + x] = colourAt(i);
        }
        return;
    }
    for (int i = first; i < last; ++i, minor += minorStep, depth += depthStep) {
        int j = static_cast<int>(minor);
        if (static_cast<unsigned>(j - minorBegin) >= minorSpan) continue;
        size_t x = static_cast<size_t>(XMajor ? i : j), y = static_cast<size_t>(XMajor ? j : i);
        // Without a branch: where lines cross, the test's outcome is anyone's guess.
        uint16_t value = static_cast<uint16_t>(Clamp(depth, 0.0f, 65535.0f));
        uint16_t& stored = target.depth[y * target.depthPitch + x];
        uint32_t& pixel = target.colour[y * target.pitch + x];
        bool passes = value <= stored;
        stored = passes ? value : stored;
        pixel = passes ? colourAt(i) : pixel;
    }
}

// The line's pixels inside the scissor, coloured between the colours of its ends.
template <bool XMajor>
void DrawLineWithin(const LineTarget& target, const Line& line, uint32_t fromColour,
                    uint32_t toColour) {
    const Rect& scissor = target.scissor;
    const int majorBegin = XMajor ? scissor.left : scissor.top;
    const int majorEnd = XMajor ? scissor.right : scissor.bottom;
    const int minorBegin = XMajor ? scissor.top : scissor.left;
    const int minorEnd = XMajor ? scissor.bottom : scissor.right;
    // Its pixels lie within a pixel of it.
    if (line.last <= majorBegin || line.first >= majorEnd ||
        line.minorHigh + 2.0f < minorBegin || line.minorLow - 2.0f > minorEnd)
        return;
    // Inside the scissor the steps are the ones the whole line takes, sums included, so that
    // its pixels there are the ones it draws anywhere.
    int first = line.first;
    const int last = std::min(line.last, majorEnd);
    float minor = line.minor, depth = line.depth;
    for (; first < std::min(majorBegin, last); ++first) {
        minor += line.minorStep;
        depth += line.depthStep;
    }
    if (first >= last) return;
    if (fromColour != toColour) {
        StepAlong<XMajor>(target, first, last, minor, line.minorStep, depth, line.depthStep,
                          [&](int i) {
                              return LerpColour(fromColour, toColour,
                                                (float(i) - line.start) * line.perMajor);
                          });
    } else {
        StepAlong<XMajor>(target, first, last, minor, line.minorStep, depth, line.depthStep,
                          [fromColour](int) { return fromColour; });
    }
}

inline void DrawSetUpLine(const LineTarget& target, const Line& line, uint32_t fromColour,
                          uint32_t toColour) {
    if (line.xMajor) {
        DrawLineWithin<true>(target, line, fromColour, toColour);
    } else {
        DrawLineWithin<false>(target, line, fromColour, toColour);
    }
}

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

// Grows without zeroing what it adds, since every byte of a command is written as it is
// recorded: a frame's record is tens of kilobytes, made again every frame.
template <class T>
struct UnzeroedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnzeroedAllocator<U>;
    };
    // What resize adds is left uninitialised. Copies fall to std::allocator_traits, which
    // makes them as usual.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
};

// The record of a frame: each command a tag, the size of what follows, then its payload.
// Every field is four bytes wide, so records compare byte for byte with no padding.
using FrameRecord = std::vector<uint8_t, UnzeroedAllocator<uint8_t>>;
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

inline size_t CoverageBytes(const TextQuad& quad) {
    return static_cast<size_t>(quad.height) * ((quad.width + 3) & ~3);
}

// Where a text draw's quad lies once cut to its atlas.
inline TextQuad CutToAtlas(const TextDraw& draw, const TextDraw::Quad& quad) {
    int left = std::max(quad.atlasX, 0), top = std::max(quad.atlasY, 0);
    int right = std::min(quad.atlasX + quad.width, draw.atlasWidth);
    int bottom = std::min(quad.atlasY + quad.height, draw.atlasHeight);
    return TextQuad{quad.x + left - quad.atlasX, quad.y + top - quad.atlasY,
                    std::max(right - left, 0), std::max(bottom - top, 0)};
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

inline CommandRef CommandAt(const FrameRecord& record, size_t at) {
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
                bool depthBuffer);

    // Buffers live in the front end's CPU copies, which draws read directly.
    uint32_t CreateBuffer(UINT) override { return 0; }
    void UploadBuffer(uint32_t, UINT, const uint8_t*, UINT) override {}
    void DestroyBuffer(uint32_t) override {}

    void Clear(bool target, bool depth, D3DCOLOR colour, float z) override;

    void DrawStrip(const StripDraw& draw) override;

    // Each quad is cut to the atlas here, and its coverage copied.
    void DrawText(const TextDraw& draw) override;

    // The frame is drawn here, from its record.
    void Present() override;

    bool ReadPresentedFrame(Image* image) override;

private:
    // ---- The record -----------------------------------------------------------------------

    void RecordStrip(const StripDraw& draw);
    void RecordText(const TextDraw& draw);

    // A command that cannot be recorded whole, out of memory, is not recorded at all.
    template <class Recording>
    void Record(Recording recording) {
        const size_t start = record_.size();
        try {
            recording();
        } catch (const std::bad_alloc&) {
            record_.resize(start);
            throw;
        }
    }

    // Room for a command with a payload of that size at the end of the record, its tag and
    // size written; returns where the payload goes, every byte of which is to be written. The
    // record grows once a command: each growth costs a call.
    uint8_t* AppendCommand(Command command, size_t payloadBytes);

    // Whether the record begins by clearing the colour and, if there is one, the depth: then
    // drawing it again over its own result changes nothing.
    bool ClearsEverything(const FrameRecord& record) const;

    // ---- Drawing a frame ------------------------------------------------------------------

    // The frame drawn from its record and shown.
    void DrawAndShow();

    // A frame that ran out of memory goes, half drawn perhaps: the next one is drawn and
    // shown whole.
    void DropFrame();

    // Every command, each on the whole target.
    void DrawEverything();

    // Draws the command and returns the rectangle it may write.
    Rect DrawWhole(size_t place, const CommandRef& command);

    // When the target holds the last frame, which began by clearing everything, and this frame
    // has as many commands, beginning with the same clear, only the pixels that a differing
    // command reaches can differ: those are cleared and every command is drawn inside them
    // again. False when the frame has to be drawn whole.
    bool DrawChangesOnly();

    // Where a command may write, without drawing it.
    Rect Footprint(size_t place, const CommandRef& command);

    // A strip that differs from the one before it in its vertices' colours alone lands where
    // that one did (a mesh recoloured, as a highlight does): the vertices kept for it take the
    // new colours instead of being transformed again. False when it differs otherwise.
    bool RecolourKept(size_t place, const CommandRef& before, const CommandRef& now);

    // The pixels that may differ because one command became another. Text keeps its leading
    // glyphs when only later ones changed (as a counter's digits do). False once that is
    // everything.
    bool AddChange(const CommandRef& before, const Rect& beforeFootprint, const CommandRef& now,
                   const Rect& nowFootprint);

    // Keeps the damage a set of rectangles that do not overlap, so that no pixel is drawn
    // twice: a text blend is not idempotent.
    void AddDamage(Rect rect);

    // Clears the damage as the frame's first command does, then draws each later command that
    // reaches it, inside it alone.
    void Redraw();

    bool ReachesDamage(const Rect& footprint) const;

    // The changed rows as few rectangles, each wasting little.
    void CollectChangedRows();

    void AddChangedRect(const Rect& rect);

    // ---- Commands -------------------------------------------------------------------------

    void ExecuteClear(const uint8_t* payload);

    void ExecuteClearWithin(const uint8_t* payload, const Rect& rect);

    // Puts the vertices of the strip, the record's command at that place, in clip_: those kept
    // for it, or transformed now and kept. Returns the rectangle its pixels lie in.
    Rect TransformStrip(size_t place, const uint8_t* payload);

    // The vertices kept for that place, or for every place, no longer belong to its command.
    void ForgetTransform(size_t place);
    void ForgetTransforms();

    // Draws the strip whose vertices are in clip_, its pixels inside the rectangle only.
    void DrawStripWithin(const uint8_t* payload, const Rect& within);

    // The rectangle around all of a strip's lines is marked at once, for the next clear: a
    // strip's lines are many and short, and marking each would cost more than drawing it. It
    // is the rectangle around the vertices in front of every clip plane and the ends of the
    // lines that a plane cuts.
    struct Bounds {
        float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
        void Add(float x, float y) {
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    };

    // A line's pixels lie within half a pixel of it; one more covers rounding.
    Rect AroundBounds(const Bounds& bounds) const;

    void MarkLines();

    void DrawTextWithin(const uint8_t* payload, const Rect& within);

    // The pixels a text command's quads from the given one on may write.
    Rect TextFootprint(const uint8_t* payload, uint32_t firstQuad) const;

    // The first quad in which two text commands differ; 0 when their colour or clip does.
    static uint32_t FirstChangedQuad(const uint8_t* a, const uint8_t* b);

    // ---- Frame targets --------------------------------------------------------------------

    // Memory that comes back fresh no longer holds what the buffers remember of it.
    host::PixelView LockWindow();

    // The back buffer's contents are discarded at every Present, so each frame may choose
    // where it is drawn.
    void ChooseTarget(const host::PixelView& window);

    void ClearColour(D3DCOLOR colour);

    void ClearDepth(uint16_t value);

    // A rectangle of colour the buffer's knowledge does not cover: marked as written.
    void FillColour(const Rect& rect, D3DCOLOR colour);

    void FillDepth(const Rect& rect, uint16_t value);

    size_t Offset(int x, int y) const { return static_cast<size_t>(y) * pitch_ + x; }

    // Nearest sample, as a GL blit does: the source pixel under each destination centre. Only
    // what changed is stretched again, unless the window's memory lost the last stretch.
    void StretchInto(const host::PixelView& window);

    // Where each destination column and row samples, and the first destination column and
    // row that samples each source one or a later one.
    void MapStretch(host::Size window);

    static void MapAxis(int source, int dest, std::vector<int>* sample, std::vector<int>* first);

    // A destination row that samples the same source row as the one above it is a copy of it.
    void StretchRect(const host::PixelView& window, const Rect& dest);

    // ---- Vertices -------------------------------------------------------------------------

    // Into clip, with the bounds of those in front of every clip plane and whether any is not;
    // returns the rectangle the strip's pixels lie in: the whole target when any vertex lies
    // beyond a clip plane.
    Rect TransformVertices(const StripCommand& strip, const uint8_t* vertices, ClipVertex* clip,
                           Bounds* inside, bool* cut);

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
    bool IsCulled(int t) const;

    // ---- Points and lines -----------------------------------------------------------------

    void DrawPoint(const ClipVertex& v);

    // Every triangle's three edges. Without culling, the strip's edges are those between
    // neighbours and between vertices two apart, each drawn once. A strip in front of every
    // clip plane keeps its lines set up for as long as it keeps its vertices.
    void DrawWireframe(int count);

    // Calls f(i, j) for the vertices at the ends of each edge, in the order they are drawn.
    template <class F>
    void ForEachEdge(int count, F f) const {
        if (cull_ == D3DCULL_NONE) {
            for (int k = 0; k + 1 < count; ++k) f(k, k + 1);
            for (int k = 0; k + 2 < count; ++k) f(k, k + 2);
            return;
        }
        for (int t = 0; t + 2 < count; ++t) {
            if (IsCulled(t)) continue;
            f(t, t + 1);
            f(t + 1, t + 2);
            f(t + 2, t);
        }
    }

    void DrawClippedLine(const ClipVertex& a, const ClipVertex& b);

    void DrawLine(const ScreenVertex& a, const ScreenVertex& b);

    // Steps along the major axis, one pixel per column (or row) whose centre lies in
    // [start, end): a line lights its first pixel and leaves its last to the next one. False
    // when that lights no pixel of the back buffer. The ends are named by the vertices given.
    bool SetUpLine(const ScreenVertex& a, const ScreenVertex& b, uint32_t aVertex,
                   uint32_t bVertex, Line* line) const;

    // Where the lines of the strip being drawn go.
    LineTarget LinesInto() {
        return LineTarget{colour_, static_cast<size_t>(pitch_),
                          depthTest_ ? depth_.data() : nullptr, static_cast<size_t>(size_.width),
                          scissor_};
    }

    // Depth test less-or-equal, with depth writes.
    void Plot(int x, int y, float z, uint32_t colour);

    // ---- Triangles ------------------------------------------------------------------------

    // Cut against every plane the triangle crosses, then filled as a fan.
    void FillClippedTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c);

    static int ClipPolygon(ClipVertex* polygon, int count, int plane);

    // A pixel is covered when its centre lies inside, or on a top or left edge.
    void FillTriangle(ScreenVertex v0, ScreenVertex v1, ScreenVertex v2);

    static uint32_t Barycentric(const ScreenVertex& v0, const ScreenVertex& v1,
                                const ScreenVertex& v2, float l0, float l1, float l2);

    // ---- Text -----------------------------------------------------------------------------

    void BlendQuad(const TextCommand& text, const TextQuad& quad, const uint8_t* coverage,
                   const Rect& within);

    static const uint32_t kFullWeight = 255 * 255;

    // weight: coverage times alpha, 0..kFullWeight.
    static uint32_t Blend(uint32_t under, uint32_t over, uint32_t weight);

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
    // A strip's vertices, transformed for the command at one place in the record, and kept
    // while the command there stays the same from frame to frame: a strip drawn again only
    // where another changed, or drawn the same, is not transformed again.
    struct Transformed {
        std::vector<ClipVertex> vertices;  // one per index
        Bounds inside;  // of the vertices in front of every clip plane
        Rect footprint;
        bool cut = false;  // some vertex lies beyond a clip plane
        bool valid = false;
        std::vector<Line> lines;  // of the wireframe, those that light pixels
        bool linesSetUp = false;
    };
    std::vector<Transformed> transformed_;  // by place in the record
    Transformed* strip_ = nullptr;  // the strip being drawn
    const ClipVertex* clip_ = nullptr;  // its vertices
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
    FrameRecord record_, previous_;  // this frame's calls, and the last frame's
    std::vector<Rect> footprints_, previousFootprints_;  // where each of their commands writes
    bool targetHoldsPrevious_ = false;  // the target holds what previous_ drew
    bool previousClearsAll_ = false;
    std::vector<Rect> damage_;  // the pixels this frame may change, no two overlapping
    std::vector<Rect> changedRects_;  // of the target, changed by this frame
    std::vector<Rect> windowRects_;   // of the window, changed by this frame's stretch
};

}  // namespace soft
}  // namespace d3d8
