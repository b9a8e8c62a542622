// The software back end's rasteriser: vertices transformed and clipped, points, lines, triangles
// and text drawn into the target.
#include "d3d8/software/soft_internal.h"
#include "seam.h"

namespace d3d8 {
namespace soft {

// Returns the rectangle the strip may touch: empty for no vertices, whole_ when any vertex lies
// outside a plane, otherwise the area around the projected points. The cut flag it sets is what
// makes DrawWireframe clip edge by edge.
Rect SoftBackend::TransformVertices(const StripCommand& strip, const uint8_t* vertices,
                                    ClipVertex* const clip, Bounds* inside, bool* cut) {
    seam::g_softDrawn.verticesTransformed += strip.count;
    // Locals, since the vertices written might otherwise alias the matrix.
    float m[16];  // row by row
    std::memcpy(m, strip.worldViewProj, sizeof m);
    Bounds bounds;
    unsigned outside = 0;
    for (uint32_t i = 0; i < strip.count; ++i) {
        StripVertex in;
        // Copied out rather than cast, as the byte stream promises no alignment for the struct.
        std::memcpy(&in, vertices + i * sizeof in, sizeof in);
        float p[4];
        // A row vector times the matrix with an implied w of 1, so the translation sits in m[12]
        // to m[15].
        for (int c = 0; c < 4; ++c)
            p[c] = in.x * m[c] + in.y * m[4 + c] + in.z * m[8 + c] + m[12 + c];
        ClipVertex& out = clip[i];
        std::memcpy(out.p, p, sizeof p);
        out.colour = in.colour;
        unsigned outcode = Outcode(p);
        // Only vertices inside all planes are projected, so out.screen may be read only where the
        // outcode is zero. A failed projection sets every plane bit as well as kNotFinite, so the
        // drawing code's outcode tests reject whatever uses the vertex.
        if (!outcode && !Project(p, in.colour, &out.screen)) outcode = kNotFinite | kAllPlanes;
        out.outcode = outcode;
        outside |= outcode;
        if (!outcode) bounds.Add(out.screen.x, out.screen.y);
    }
    *inside = bounds;
    *cut = outside != 0;
    // Once something crosses a plane, the clipped shape can reach pixels beyond the vertices that
    // were inside, so their bounds are no longer enough.
    if (outside) return whole_;
    if (strip.count == 0) return Rect{};
    return AroundBounds(bounds);
}

// Tests strip triangle t, made of vertices t to t + 2, in clip space, so it needs no projected
// positions and works for vertices outside the view.
bool SoftBackend::IsCulled(int t) const {
    if (cull_ == D3DCULL_NONE) return false;
    const float* a = clip_[t].p;
    const float* b = clip_[t + 1].p;
    const float* c = clip_[t + 2].p;
    // The determinant of the x, y, w rows gives the winding without dividing by w. With w = 1,
    // (0,0), (0,1), (1,0) gives -1, which is clockwise with y up.
    float det = a[0] * (b[1] * c[3] - c[1] * b[3]) - a[1] * (b[0] * c[3] - c[0] * b[3]) +
                a[3] * (b[0] * c[1] - c[0] * b[1]);
    // Each second triangle of a strip is wound the other way, so its sign is turned back.
    if (t % 2) det = -det;
    // Clip space has y up, as the screen shows it: a winding there is the one seen.
    bool clockwiseOnScreen = det < 0;
    return cull_ == D3DCULL_CW ? clockwiseOnScreen : !clockwiseOnScreen;
}

void SoftBackend::DrawPoint(const ClipVertex& v) {
    if (v.outcode) return;
    const ScreenVertex& s = v.screen;
    // Plot checks no bounds, so the scissor test has to come first.
    if (s.column >= scissor_.left && s.column < scissor_.right && s.row >= scissor_.top &&
        s.row < scissor_.bottom)
        Plot(s.column, s.row, s.z, s.colour);
}

void SoftBackend::DrawWireframe(int count) {
    if (strip_->cut) {
        ForEachEdge(count, [&](int i, int j) { DrawClippedLine(clip_[i], clip_[j]); });
        return;
    }
    // The set-up lines are kept with the strip and reused while linesSetUp holds, so that flag
    // must not outlive a change of the positions. They store vertex numbers instead of colours,
    // which are read afresh from clip_ at each draw.
    if (!strip_->linesSetUp) {
        std::vector<Line>& lines = strip_->lines;
        lines.clear();
        ForEachEdge(count, [&](int i, int j) {
            Line line;
            if (SetUpLine(clip_[i].screen, clip_[j].screen, i, j, &line)) lines.push_back(line);
        });
        strip_->linesSetUp = true;
    }
    const LineTarget target = LinesInto();
    const ClipVertex* const clip = clip_;
    for (const Line& line : strip_->lines)
        DrawSetUpLine(target, line, clip[line.from].screen.colour, clip[line.to].screen.colour);
}

void SoftBackend::DrawClippedLine(const ClipVertex& a, const ClipVertex& b) {
    // Both beyond one plane, or either not finite: a line to infinity has no end to draw.
    if ((a.outcode & b.outcode) || ((a.outcode | b.outcode) & kNotFinite)) return;
    if (!(a.outcode | b.outcode)) {
        DrawLine(a.screen, b.screen);
        return;
    }
    // The part of the line from t0 to t1 is what remains inside; each plane crossed can only
    // shorten it.
    float t0 = 0.0f, t1 = 1.0f;
    unsigned planes = a.outcode | b.outcode;
    for (int plane = 0; plane < 6; ++plane) {
        if (!(planes & (1u << plane))) continue;
        float da = PlaneDistance(a.p, plane), db = PlaneDistance(b.p, plane);
        // Both ends beyond one plane was rejected above, so the distances here have opposite signs
        // and the divisor is not zero. With da = -1 and db = 3, t is 0.25 and the line starts a
        // quarter of the way along.
        float t = da / (da - db);
        if (da < 0) t0 = std::max(t0, t);
        if (db < 0) t1 = std::min(t1, t);
    }
    // The line leaves through one plane before it enters through another, so it passes a corner of
    // the view without crossing it.
    if (!(t0 <= t1)) return;
    ScreenVertex from, to;
    ClipVertex start = Lerp(a, b, t0), end = Lerp(a, b, t1);
    if (!Project(start.p, start.colour, &from) || !Project(end.p, end.colour, &to)) return;
    // The ends made by clipping are not among the vertices TransformVertices measured, so their
    // extent is gathered separately.
    lineBounds_.Add(from.x, from.y);
    lineBounds_.Add(to.x, to.y);
    DrawLine(from, to);
}

void SoftBackend::DrawLine(const ScreenVertex& a, const ScreenVertex& b) {
    Line line;
    // The numbers 0 and 1 stand for a and b, so line.from and line.to pick the right colours even
    // if SetUpLine swaps the ends.
    if (!SetUpLine(a, b, 0, 1, &line)) return;
    const uint32_t colours[] = {a.colour, b.colour};
    DrawSetUpLine(LinesInto(), line, colours[line.from], colours[line.to]);
}

// Orders the ends along the longer axis and works out start values and steps per pixel. Returns
// false, leaving *line untouched, when no pixel of the target would be lit.
bool SoftBackend::SetUpLine(const ScreenVertex& a, const ScreenVertex& b, uint32_t aVertex,
                            uint32_t bVertex, Line* line) const {
    ++seam::g_softDrawn.linesSetUp;
    // The columns (or rows) it lights run between the nearest pixel centres of its ends:
    // none for most lines of a small sphere, whose ends are nearest the same one.
    if (a.column == b.column && a.row == b.row) return false;
    // Stepping along the longer axis keeps the minor step within one pixel, so the line has no
    // gaps.
    const bool xMajor = std::fabs(b.x - a.x) >= std::fabs(b.y - a.y);
    const bool inOrder = (xMajor ? a.x : a.y) <= (xMajor ? b.x : b.y);
    const ScreenVertex& from = inOrder ? a : b;
    const ScreenVertex& to = inOrder ? b : a;
    // The range is half open: ends at x = 2.3 and 5.2 light columns 2, 3 and 4, leaving column 5
    // to a line that starts there. It is limited to the target here, not to the scissor.
    const int first = std::max(xMajor ? from.column : from.row, 0);
    const int last = std::min(xMajor ? to.column : to.row, xMajor ? size_.width : size_.height);
    if (first >= last) return false;
    const float fromMajor = xMajor ? from.x : from.y, toMajor = xMajor ? to.x : to.y;
    const float fromMinor = xMajor ? from.y : from.x, toMinor = xMajor ? to.y : to.x;
    // A non-empty range means the ends differ along this axis, so the division is sound.
    const float perMajor = 1.0f / (toMajor - fromMajor);
    const float minorStep = (toMinor - fromMinor) * perMajor;
    const float depthStep = (to.z - from.z) * perMajor * 65535.0f;
    // The distance from the true end to the first pixel centre, negative when that centre lies
    // before it: 2 - 2.3 = -0.3. Minor position and depth are both moved by it, so they are
    // sampled at pixel centres.
    const float along = static_cast<float>(first) - fromMajor;
    // Rounded by truncation: clipping keeps the minor coordinate above -0.5.
    *line = Line{xMajor,
                 first,
                 last,
                 fromMinor + along * minorStep + 0.5f,
                 minorStep,
                 from.z * 65535.0f + along * depthStep + 0.5f,
                 depthStep,
                 fromMajor,
                 perMajor,
                 std::min(fromMinor, toMinor),
                 std::max(fromMinor, toMinor),
                 inOrder ? aVertex : bVertex,
                 inOrder ? bVertex : aVertex};
    return true;
}

// Does no bounds check: x and y must already lie inside the target.
void SoftBackend::Plot(int x, int y, float z, uint32_t colour) {
    if (depthTest_) {
        uint16_t& stored = depth_[static_cast<size_t>(y) * size_.width + x];
        uint16_t value = DepthValue(z);
        // An equal depth passes, so a later draw at the same depth replaces the earlier one.
        if (value > stored) return;
        stored = value;
        depthDirty_.Mark(x, y);
    }
    colour_[Offset(x, y)] = colour;
    colourDirty_.Mark(x, y);
}

void SoftBackend::FillClippedTriangle(const ClipVertex& a, const ClipVertex& b,
                                      const ClipVertex& c) {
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
    // One vertex that cannot be projected drops the whole triangle.
    for (int i = 0; i < count; ++i) {
        if (!Project(polygon[i].p, polygon[i].colour, &screen[i])) return;
    }
    // Clipping a triangle leaves a convex polygon, so a fan from vertex 0 covers it: five vertices
    // give 0-1-2, 0-2-3 and 0-3-4.
    for (int i = 1; i + 1 < count; ++i) FillTriangle(screen[0], screen[i], screen[i + 1]);
}

// Keeps the part of the polygon on the inner side of one plane, in the same vertex order, and
// returns the new count, which may be 0. The result is built in kept because the edges still to
// come read the old vertices.
int SoftBackend::ClipPolygon(ClipVertex* polygon, int count, int plane) {
    ClipVertex kept[9];
    int keptCount = 0;
    for (int i = 0; i < count; ++i) {
        const ClipVertex& from = polygon[i];
        const ClipVertex& to = polygon[(i + 1) % count];
        float dFrom = PlaneDistance(from.p, plane), dTo = PlaneDistance(to.p, plane);
        if (dFrom >= 0) kept[keptCount++] = from;
        // An edge that changes side adds its crossing point: distances 1 and -3 put it at 0.25. A
        // vertex exactly on the plane can be added twice, which yields only a zero-area triangle
        // that FillTriangle skips.
        if ((dFrom >= 0) != (dTo >= 0))
            kept[keptCount++] = Lerp(from, to, dFrom / (dFrom - dTo));
    }
    std::copy(kept, kept + keptCount, polygon);
    return keptCount;
}

void SoftBackend::FillTriangle(ScreenVertex v0, ScreenVertex v1, ScreenVertex v2) {
    float area = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
    // Written as a negated test so that a NaN area is rejected along with zero.
    if (!(std::fabs(area) > 0.0f)) return;
    // With the area made positive, all three edge functions are positive inside, whichever way the
    // triangle was wound.
    if (area < 0) {
        std::swap(v1, v2);
        area = -area;
    }
    struct Edge {
        float a, b, c;  // a x + b y + c: positive inside
        // A pixel centre exactly on an edge shared by two triangles is drawn by just one of them.
        // For (0,0), (4,0), (0,4), pixel (2,2) lies on the slanted edge, which is neither top nor
        // left, and is left to the neighbour.
        bool ownsZero;  // a top or a left edge
    };
    auto edge = [](const ScreenVertex& from, const ScreenVertex& to) {
        float ex = to.x - from.x, ey = to.y - from.y;
        return Edge{-ey, ex, ey * from.x - ex * from.y, ey < 0 || (ey == 0 && ex > 0)};
    };
    const Edge e0 = edge(v1, v2), e1 = edge(v2, v0), e2 = edge(v0, v1);  // opposite v0, v1, v2
    const float left = float(scissor_.left), right = float(scissor_.right);
    const float top = float(scissor_.top), bottom = float(scissor_.bottom);
    // Pixel centres are at whole coordinates, so x from 1.2 to 4.0 covers 2 to 4 and xEnd is 5.
    // Clamping before the cast keeps huge coordinates from overflowing the int, and holds Plot
    // within the scissor.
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
            // The three edge values add up to the area, so each divided by it is the weight of the
            // opposite vertex. Depth and colour are both linear across the screen, with no
            // perspective correction of the colour.
            float l1 = w1 / area, l2 = w2 / area;
            float z = v0.z + l1 * (v1.z - v0.z) + l2 * (v2.z - v0.z);
            uint32_t colour = flat ? v0.colour : Barycentric(v0, v1, v2, 1 - l1 - l2, l1, l2);
            Plot(x, y, z, colour);
        }
    }
}

uint32_t SoftBackend::Barycentric(const ScreenVertex& v0, const ScreenVertex& v1,
                                         const ScreenVertex& v2, float l0, float l1, float l2) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float value = l0 * ((v0.colour >> shift) & 0xFF) + l1 * ((v1.colour >> shift) & 0xFF) +
                      l2 * ((v2.colour >> shift) & 0xFF);
        // Rounding errors can push a weighted sum slightly outside the byte range, and converting
        // a negative float to unsigned is undefined, hence the clamp.
        result |= static_cast<uint32_t>(Clamp(value + 0.5f, 0.0f, 255.0f)) << shift;
    }
    return result;
}

void SoftBackend::BlendQuad(const TextCommand& text, const TextQuad& quad, const uint8_t* coverage,
                            const Rect& within) {
    int left = std::max({quad.x, text.clip[0], within.left});
    int top = std::max({quad.y, text.clip[1], within.top});
    int right = std::min({quad.x + quad.width, text.clip[2], within.right});
    int bottom = std::min({quad.y + quad.height, text.clip[3], within.bottom});
    // Only the width needs this test; with no height the row loop does not run.
    if (left >= right) return;
    const uint32_t alpha = text.colour >> 24, opaque = text.colour & 0x00FFFFFFu;
    // Coverage rows are padded to a multiple of four bytes: a quad 5 wide uses 8 per row.
    size_t rowBytes = (quad.width + 3) & ~3;
    for (int y = top; y < bottom; ++y) {
        // Skips the rows and columns cut off at the top and left, so coverage stays lined up with
        // the glyph.
        const uint8_t* row = coverage + (y - quad.y) * rowBytes + (left - quad.x);
        uint32_t* pixels = colour_ + Offset(left, y);
        // A glyph's pixels are mostly uncovered or fully covered, where the blend leaves
        // the pixel as it is or takes the colour's, exactly as Blend would.
        for (int x = 0; x < right - left; ++x) {
            // Coverage times alpha, left undivided to keep precision: 128 at alpha 255 gives
            // 32640.
            const uint32_t weight = row[x] * alpha;
            if (weight == 0) continue;
            pixels[x] = weight == kFullWeight ? (pixels[x] & 0xFF000000u) | opaque
                                              : Blend(pixels[x], text.colour, weight);
        }
        colourDirty_.MarkSpan(left, right, y);
    }
}

// Mixes three channels in whole numbers, rounding to nearest, and keeps the top byte of the pixel
// beneath. The weight must not exceed kFullWeight, or the unsigned subtraction wraps.
uint32_t SoftBackend::Blend(uint32_t under, uint32_t over, uint32_t weight) {
    auto channel = [&](int shift) {
        uint32_t u = (under >> shift) & 0xFF, o = (over >> shift) & 0xFF;
        return ((o * weight + u * (kFullWeight - weight) + kFullWeight / 2) / kFullWeight)
               << shift;
    };
    return (under & 0xFF000000u) | channel(0) | channel(8) | channel(16);
}

}  // namespace soft
}  // namespace d3d8
