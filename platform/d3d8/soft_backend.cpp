// The software back end: the device drawn on the CPU, for machines without a GPU and as the
// reference the OpenGL back end is held to. The original API's rules apply as they are: clip
// depth 0..w, pixel centres on integer screen coordinates, the top-left fill rule, a 16-bit
// depth buffer. Draws are rasterised when issued, so a later Lock cannot change them.
//
// A frame of this program writes a few percent of its pixels, so each buffer remembers which
// span of every row was written since its last clear; a clear to the value the buffer already
// holds only restores those spans. While the client area has the back buffer's size, frames
// are drawn straight into the window's pixels, which saves a copy per frame.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "d3d8/backend.h"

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

// Floor of a value well inside the range of int; std::floor is a library call on baseline
// x86-64, and it would be one per pixel.
int FloorToInt(float v) {
    int truncated = static_cast<int>(v);
    return truncated - (v < static_cast<float>(truncated));
}

uint32_t LerpColour(uint32_t a, uint32_t b, float t) {
    if (a == b) return a;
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
    return static_cast<uint16_t>(std::min(std::max(z, 0.0f), 1.0f) * 65535.0f + 0.5f);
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
    void MarkRect(int left, int right, int top, int bottom) {
        for (int y = top; y < bottom; ++y) MarkSpan(left, right, y);
    }
    // Calls f(y, begin, end) for every written span, then forgets them.
    template <class F>
    void Drain(F f) {
        for (size_t y = 0; y < begin_.size(); ++y) {
            if (begin_[y] < end_[y]) f(static_cast<int>(y), begin_[y], end_[y]);
            begin_[y] = INT_MAX;
            end_[y] = 0;
        }
    }
    void Forget() { Drain([](int, int, int) {}); }

private:
    std::vector<int> begin_, end_;
};

class SoftBackend final : public Backend {
public:
    SoftBackend(std::unique_ptr<host::PixelSurface> surface, host::Size backBuffer,
                bool depthBuffer)
        : surface_(std::move(surface)), size_(backBuffer), hasDepth_(depthBuffer) {
        size_t pixels = static_cast<size_t>(size_.width) * size_.height;
        ownColour_.resize(pixels);
        if (hasDepth_) depth_.resize(pixels);
        colourDirty_.Resize(size_.height);
        depthDirty_.Resize(size_.height);
    }

    // Buffers live in the front end's CPU copies, which draws read directly.
    uint32_t CreateBuffer(UINT) override { return 0; }
    void UploadBuffer(uint32_t, UINT, const uint8_t*, UINT) override {}
    void DestroyBuffer(uint32_t) override {}

    void Clear(bool target, bool depth, D3DCOLOR colour, float z) override {
        BeginFrame();
        if (target) ClearColour(colour);
        if (depth && hasDepth_) ClearDepth(DepthValue(z));
    }

    void DrawStrip(const StripDraw& draw) override {
        BeginFrame();
        state_ = &draw.state;
        depthTest_ = draw.state.depthTest && hasDepth_;
        TransformVertices(draw);
        int count = static_cast<int>(draw.indexCount);
        switch (draw.state.fill) {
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
        state_ = nullptr;
    }

    void DrawText(const TextDraw& draw) override {
        BeginFrame();
        for (int q = 0; q < draw.quadCount; ++q) BlendQuad(draw, draw.quads[q]);
    }

    void Present() override {
        BeginFrame();
        if (!drawingIntoWindow_) {
            host::PixelView window = LockWindow();
            if (window.pixels) StretchInto(window);
        }
        surface_->Present();
        frameBegun_ = false;
    }

    bool ReadPresentedFrame(Image* image) override {
        if (!surface_->CanBeReadBack()) return false;  // a real window is read from the screen
        host::PixelView window = LockWindow();
        image->width = window.size.width;
        image->height = window.size.height;
        image->pixels.resize(static_cast<size_t>(image->width) * image->height);
        for (int y = 0; y < image->height; ++y) {
            std::memcpy(&image->pixels[static_cast<size_t>(y) * image->width],
                        window.pixels + static_cast<size_t>(y) * window.pitch,
                        static_cast<size_t>(image->width) * 4);
        }
        return true;
    }

private:
    // ---- Frame targets --------------------------------------------------------------------

    // Memory that comes back fresh no longer holds what the buffers remember of it.
    host::PixelView LockWindow() {
        host::PixelView view = surface_->Lock();
        if (view.fresh) windowContentLost_ = true;
        return view;
    }

    // The back buffer's contents are discarded at every Present, so each frame may choose
    // where it is drawn.
    void BeginFrame() {
        if (frameBegun_) return;
        frameBegun_ = true;
        host::PixelView window = LockWindow();
        drawingIntoWindow_ = window.pixels && window.size.width == size_.width &&
                             window.size.height == size_.height;
        uint32_t* target = drawingIntoWindow_ ? window.pixels : ownColour_.data();
        int pitch = drawingIntoWindow_ ? window.pitch : size_.width;
        if (target != colour_ || (drawingIntoWindow_ && windowContentLost_)) colourKnown_ = false;
        if (drawingIntoWindow_) windowContentLost_ = false;
        colour_ = target;
        pitch_ = pitch;
    }

    void ClearColour(D3DCOLOR colour) {
        if (colourKnown_ && clearColour_ == colour) {
            colourDirty_.Drain([&](int y, int begin, int end) {
                std::fill(colour_ + Offset(begin, y), colour_ + Offset(end, y), colour);
            });
            return;
        }
        for (int y = 0; y < size_.height; ++y)
            std::fill_n(colour_ + Offset(0, y), size_.width, colour);
        colourDirty_.Forget();
        colourKnown_ = true;
        clearColour_ = colour;
    }

    void ClearDepth(uint16_t value) {
        if (depthKnown_ && clearDepth_ == value) {
            depthDirty_.Drain([&](int y, int begin, int end) {
                uint16_t* row = &depth_[static_cast<size_t>(y) * size_.width];
                std::fill(row + begin, row + end, value);
            });
            return;
        }
        std::fill(depth_.begin(), depth_.end(), value);
        depthDirty_.Forget();
        depthKnown_ = true;
        clearDepth_ = value;
    }

    size_t Offset(int x, int y) const { return static_cast<size_t>(y) * pitch_ + x; }

    // Nearest sample, as a GL blit does: the source pixel under each destination centre.
    void StretchInto(const host::PixelView& window) {
        if (sourceColumns_.size() != static_cast<size_t>(window.size.width)) {
            sourceColumns_.resize(static_cast<size_t>(window.size.width));
            for (int x = 0; x < window.size.width; ++x) {
                sourceColumns_[x] = static_cast<int>((2 * int64_t(x) + 1) * size_.width /
                                                     (2 * int64_t(window.size.width)));
            }
        }
        for (int y = 0; y < window.size.height; ++y) {
            int sourceY = static_cast<int>((2 * int64_t(y) + 1) * size_.height /
                                           (2 * int64_t(window.size.height)));
            const uint32_t* source = &ownColour_[static_cast<size_t>(sourceY) * size_.width];
            uint32_t* row = window.pixels + static_cast<size_t>(y) * window.pitch;
            if (window.size.width == size_.width) {
                std::memcpy(row, source, static_cast<size_t>(size_.width) * 4);
                continue;
            }
            for (int x = 0; x < window.size.width; ++x) row[x] = source[sourceColumns_[x]];
        }
    }

    // ---- Vertices -------------------------------------------------------------------------

    void TransformVertices(const StripDraw& draw) {
        if (clip_.size() < draw.indexCount) clip_.resize(draw.indexCount);
        const float (*m)[4] = draw.state.worldViewProj.m;
        for (UINT i = 0; i < draw.indexCount; ++i) {
            const uint8_t* vertex =
                draw.vertices +
                size_t(draw.baseVertex + draw.indices[draw.startIndex + i]) * draw.stride;
            float in[3];
            std::memcpy(in, vertex, sizeof in);
            ClipVertex& out = clip_[i];
            for (int c = 0; c < 4; ++c)
                out.p[c] = in[0] * m[0][c] + in[1] * m[1][c] + in[2] * m[2][c] + m[3][c];
            uint32_t colour = 0xFFFFFFFFu;
            if (draw.diffuseOffset >= 0) std::memcpy(&colour, vertex + draw.diffuseOffset, 4);
            out.colour = StageOutput(draw.state, colour);
            out.outcode = Outcode(out.p);
            if (!out.outcode) out.screen = ToScreen(out);
        }
    }

    ScreenVertex ToScreen(const ClipVertex& v) const {
        float inverseW = 1.0f / v.p[3];
        return ScreenVertex{(v.p[0] * inverseW + 1.0f) * 0.5f * size_.width,
                            (1.0f - v.p[1] * inverseW) * 0.5f * size_.height, v.p[2] * inverseW,
                            v.colour};
    }

    // The original culls by winding on its y-down screen, every other triangle of a strip
    // reversed. The sign of the clip-space determinant is that winding, also for triangles
    // that reach behind the eye.
    bool IsCulled(int t) const {
        if (state_->cull == D3DCULL_NONE) return false;
        const float* a = clip_[t].p;
        const float* b = clip_[t + 1].p;
        const float* c = clip_[t + 2].p;
        float det = a[0] * (b[1] * c[3] - c[1] * b[3]) - a[1] * (b[0] * c[3] - c[0] * b[3]) +
                    a[3] * (b[0] * c[1] - c[0] * b[1]);
        if (t % 2) det = -det;
        bool clockwiseOnScreen = det > 0;  // counter-clockwise with y up
        return state_->cull == D3DCULL_CW ? clockwiseOnScreen : !clockwiseOnScreen;
    }

    // ---- Points and lines -----------------------------------------------------------------

    void DrawPoint(const ClipVertex& v) {
        if (v.outcode) return;
        ScreenVertex s = ToScreen(v);
        float x = std::floor(s.x + 0.5f), y = std::floor(s.y + 0.5f);
        if (x >= 0 && x < size_.width && y >= 0 && y < size_.height)
            Plot(static_cast<int>(x), static_cast<int>(y), s.z, s.colour);
    }

    // Every triangle's three edges. Without culling, the strip's edges are those between
    // neighbours and between vertices two apart, each drawn once.
    void DrawWireframe(int count) {
        if (state_->cull == D3DCULL_NONE) {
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
        if (a.outcode & b.outcode) return;  // both beyond one plane, or not finite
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
        ClipVertex from = Lerp(a, b, t0), to = Lerp(a, b, t1);
        if (!(from.p[3] > 0.0f) || !(to.p[3] > 0.0f)) return;  // through the eye itself
        DrawLine(ToScreen(from), ToScreen(to));
    }

    // Steps along the major axis, one pixel per column (or row) whose centre lies in
    // [start, end): a line lights its first pixel and leaves its last to the next one.
    void DrawLine(ScreenVertex a, ScreenVertex b) {
        bool xMajor = std::fabs(b.x - a.x) >= std::fabs(b.y - a.y);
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
        int majorExtent = XMajor ? size_.width : size_.height;
        int minorExtent = XMajor ? size_.height : size_.width;
        int first = std::max(FloorToInt(aMajor + 0.5f), 0);
        int last = std::min(FloorToInt(bMajor + 0.5f), majorExtent);  // exclusive
        if (first >= last) return;
        float length = bMajor - aMajor;
        float aMinor = XMajor ? a.y : a.x;
        float minorStep = ((XMajor ? b.y : b.x) - aMinor) / length;
        float depthStep = (b.z - a.z) / length * 65535.0f;
        float along = static_cast<float>(first) - aMajor;
        // Rounded by truncation: clipping keeps the minor coordinate above -0.5.
        float minor = aMinor + along * minorStep + 0.5f;
        float depth = (a.z + along * depthStep / 65535.0f) * 65535.0f + 0.5f;
        MarkLine<XMajor>(first, last, minor, minorStep, minorExtent);
        bool flat = a.colour == b.colour;
        for (int i = first; i < last; ++i, minor += minorStep, depth += depthStep) {
            int j = static_cast<int>(minor);
            if (static_cast<unsigned>(j) >= static_cast<unsigned>(minorExtent)) continue;
            uint32_t colour =
                flat ? a.colour : LerpColour(a.colour, b.colour, (float(i) - aMajor) / length);
            int x = XMajor ? i : j, y = XMajor ? j : i;
            uint16_t value = static_cast<uint16_t>(std::min(std::max(depth, 0.0f), 65535.0f));
            if (depthTest_) {
                uint16_t& stored = depth_[static_cast<size_t>(y) * size_.width + x];
                if (value > stored) continue;
                stored = value;
            }
            colour_[Offset(x, y)] = colour;
        }
    }

    // The rectangle around the line's pixels, for the next clear.
    template <bool XMajor>
    void MarkLine(int first, int last, float minor, float minorStep, int minorExtent) {
        int minorFirst = static_cast<int>(minor);
        int minorLast = static_cast<int>(minor + (last - 1 - first) * minorStep);
        int low = std::max(std::min(minorFirst, minorLast), 0);
        int high = std::min(std::max(minorFirst, minorLast) + 1, minorExtent);
        if (low >= high) return;
        if (XMajor) {
            MarkRect(first, last, low, high);
        } else {
            MarkRect(low, high, first, last);
        }
    }

    void MarkRect(int left, int right, int top, int bottom) {
        colourDirty_.MarkRect(left, right, top, bottom);
        if (depthTest_) depthDirty_.MarkRect(left, right, top, bottom);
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
            if (!(polygon[i].p[3] > 0.0f)) return;
            screen[i] = ToScreen(polygon[i]);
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
            if ((dFrom >= 0) != (dTo >= 0)) kept[keptCount++] = Lerp(from, to, dFrom / (dFrom - dTo));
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
        int xBegin = static_cast<int>(std::max(std::ceil(std::min({v0.x, v1.x, v2.x})), 0.0f));
        int yBegin = static_cast<int>(std::max(std::ceil(std::min({v0.y, v1.y, v2.y})), 0.0f));
        int xEnd = static_cast<int>(
            std::min(std::floor(std::max({v0.x, v1.x, v2.x})) + 1.0f, float(size_.width)));
        int yEnd = static_cast<int>(
            std::min(std::floor(std::max({v0.y, v1.y, v2.y})) + 1.0f, float(size_.height)));
        auto inside = [](const Edge& e, float value) { return value > 0 || (value == 0 && e.ownsZero); };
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
            result |= static_cast<uint32_t>(std::min(std::max(value + 0.5f, 0.0f), 255.0f)) << shift;
        }
        return result;
    }

    // ---- Text -----------------------------------------------------------------------------

    void BlendQuad(const TextDraw& draw, const TextDraw::Quad& quad) {
        int left = std::max({quad.x, static_cast<int>(draw.clip.left), 0, quad.x - quad.atlasX});
        int top = std::max({quad.y, static_cast<int>(draw.clip.top), 0, quad.y - quad.atlasY});
        int right = std::min({quad.x + quad.width, static_cast<int>(draw.clip.right), size_.width,
                              quad.x - quad.atlasX + draw.atlasWidth});
        int bottom = std::min({quad.y + quad.height, static_cast<int>(draw.clip.bottom),
                               size_.height, quad.y - quad.atlasY + draw.atlasHeight});
        uint32_t alpha = draw.colour >> 24;
        if (left >= right) return;
        for (int y = top; y < bottom; ++y) {
            const uint8_t* coverage =
                draw.atlas + static_cast<size_t>(quad.atlasY + y - quad.y) * draw.atlasWidth +
                (quad.atlasX + left - quad.x);
            uint32_t* row = colour_ + Offset(left, y);
            for (int x = 0; x < right - left; ++x)
                row[x] = Blend(row[x], draw.colour, coverage[x] * alpha);
            colourDirty_.MarkSpan(left, right, y);
        }
    }

    // weight: coverage times alpha, 0..255 * 255.
    static uint32_t Blend(uint32_t under, uint32_t over, uint32_t weight) {
        uint32_t result = under & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            uint32_t u = (under >> shift) & 0xFF, o = (over >> shift) & 0xFF;
            result |= ((o * weight + u * (65025 - weight) + 32512) / 65025) << shift;
        }
        return result;
    }

    std::unique_ptr<host::PixelSurface> surface_;
    host::Size size_;
    bool hasDepth_;
    std::vector<uint32_t> ownColour_;  // the back buffer while the window's size differs
    std::vector<uint16_t> depth_;
    std::vector<ClipVertex> clip_;  // the current draw's vertices, one per index
    std::vector<int> sourceColumns_;
    DirtyRows colourDirty_, depthDirty_;

    uint32_t* colour_ = nullptr;  // the colour target of this frame
    int pitch_ = 0;
    bool frameBegun_ = false;
    bool drawingIntoWindow_ = false;
    bool windowContentLost_ = true;
    bool colourKnown_ = false;  // every pixel outside colourDirty_ holds clearColour_
    D3DCOLOR clearColour_ = 0;
    bool depthKnown_ = false;
    uint16_t clearDepth_ = 0;
    const DrawState* state_ = nullptr;  // of the draw being rasterised
    bool depthTest_ = false;
};

}  // namespace

std::unique_ptr<Backend> CreateSoftBackend(const std::shared_ptr<host::Window>& window,
                                           host::Size backBuffer, bool depthBuffer,
                                           std::string* error) {
    auto surface = host::CurrentHost().CreatePixelSurface(window, error);
    if (!surface) return nullptr;
    return std::make_unique<SoftBackend>(std::move(surface), backBuffer, depthBuffer);
}

}  // namespace d3d8
