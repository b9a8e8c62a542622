// The software back end's replay: a frame drawn from its record, all of it or only where it
// changed.
#include "d3d8/software/soft_internal.h"

namespace d3d8 {
namespace soft {

// Keeps a frame as a byte record, in which each command is an 8-byte header followed by its
// payload, and turns it into pixels in one of two ways. DrawEverything runs the whole record and
// leaves a footprint per command and the transformed vertices of each strip, both found again by
// the command's place. DrawChangesOnly compares the record with the previous one, gathers the
// footprints that differ as damage, and has Redraw repeat the commands inside that damage alone.
// When it returns false it has drawn nothing, and the frame still has to be drawn whole.
uint8_t* SoftBackend::AppendCommand(Command command, size_t payloadBytes) {
    const size_t start = record_.size();
    record_.resize(start + 8 + payloadBytes);
    const uint32_t size = static_cast<uint32_t>(payloadBytes);
    std::memcpy(&record_[start], &command, 4);
    std::memcpy(&record_[start + 4], &size, 4);
    // This points into record_, so the payload has to be written before the next append, whose
    // resize may move the bytes.
    return &record_[start + 8];
}

// True when the first command clears the colour and, if there is a depth buffer, the depth as
// well. Nothing older can then show through, which is what lets Redraw start from that clear's two
// values.
bool SoftBackend::ClearsEverything(const FrameRecord& record) const {
    // Both copies below run before the command's kind is known, so the length is checked first; an
    // empty record stops here.
    if (record.size() < 8 + sizeof(ClearCommand)) return false;
    Command command;
    ClearCommand clear;
    std::memcpy(&command, &record[0], 4);
    std::memcpy(&clear, &record[8], sizeof clear);
    return command == Command::Clear && clear.target && (clear.depth || !hasDepth_);
}

void SoftBackend::DrawEverything() {
    footprints_.clear();
    // Transforms are kept by place, and the same place may hold another command in this frame.
    ForgetTransforms();
    for (size_t at = 0; at < record_.size();) {
        CommandRef command = CommandAt(record_, at);
        footprints_.push_back(DrawWhole(footprints_.size(), command));
        at = command.end;
    }
    // What the clears restored is marked already; what was drawn since is still dirty.
    colourDirty_.ForEach([&](int y, int begin, int end) { changed_.MarkSpan(begin, end, y); });
    CollectChangedRows();
}

Rect SoftBackend::DrawWhole(size_t place, const CommandRef& command) {
    switch (command.command) {
        case Command::Clear: ExecuteClear(command.payload); return whole_;
        case Command::Strip: {
            // TransformStrip has to come first: it points strip_ and clip_ at the vertices
            // DrawStripWithin reads.
            Rect footprint = TransformStrip(place, command.payload);
            DrawStripWithin(command.payload, whole_);
            return footprint;
        }
        case Command::Text:
            DrawTextWithin(command.payload, whole_);
            return TextFootprint(command.payload, 0);
    }
    return whole_;
}

bool SoftBackend::DrawChangesOnly() {
    if (!targetHoldsPrevious_ || !previousClearsAll_) return false;
    damage_.clear();
    footprints_.clear();
    size_t at = 0, previousAt = 0;
    while (at < record_.size() && previousAt < previous_.size()) {
        CommandRef now = CommandAt(record_, at), before = CommandAt(previous_, previousAt);
        // One footprint is pushed per command, so the number pushed so far is the place of the
        // command at hand in both records.
        const Rect& beforeFootprint = previousFootprints_[footprints_.size()];
        // Equal sizes keep the comparison within both commands. The 8 takes in the header, so a
        // command of another kind differs too.
        bool same = now.size == before.size &&
                    std::memcmp(&record_[at], &previous_[previousAt], 8 + now.size) == 0;
        if (same) {
            footprints_.push_back(beforeFootprint);
        } else {
            if (footprints_.empty()) return false;  // the first clear differs
            const size_t place = footprints_.size();
            if (RecolourKept(place, before, now)) {
                footprints_.push_back(beforeFootprint);
            } else {
                // Without this, TransformStrip would find the place still valid and return the
                // previous frame's vertices.
                ForgetTransform(place);
                footprints_.push_back(Footprint(place, now));
            }
            if (!AddChange(before, beforeFootprint, now, footprints_.back())) return false;
        }
        at = now.end;
        previousAt = before.end;
    }
    // One record is longer than the other, so some commands have no counterpart to be compared
    // with.
    if (at != record_.size() || previousAt != previous_.size()) return false;
    if (!damage_.empty()) Redraw();
    changedRects_ = damage_;
    return true;
}

Rect SoftBackend::Footprint(size_t place, const CommandRef& command) {
    switch (command.command) {
        case Command::Clear: return whole_;
        case Command::Strip: return TransformStrip(place, command.payload);
        case Command::Text: return TextFootprint(command.payload, 0);
    }
    return whole_;
}

// Spares a strip its transform when only its colours changed: the new ones are written into the
// kept vertices, and the old footprint still holds. It needs a valid transform at this place, made
// from the strip in `before`.
bool SoftBackend::RecolourKept(size_t place, const CommandRef& before, const CommandRef& now) {
    if (before.command != Command::Strip || now.command != Command::Strip ||
        before.size != now.size || place >= transformed_.size() || !transformed_[place].valid ||
        std::memcmp(before.payload, now.payload, sizeof(StripCommand)) != 0)
        return false;
    StripCommand strip;
    std::memcpy(&strip, now.payload, sizeof strip);
    const uint8_t* const was = before.payload + sizeof strip;
    const uint8_t* const is = now.payload + sizeof strip;
    const size_t position = offsetof(StripVertex, colour);
    // All vertices are compared before the first is written, so a refusal leaves the kept ones
    // untouched.
    for (size_t i = 0; i < strip.count; ++i) {
        if (std::memcmp(was + i * sizeof(StripVertex), is + i * sizeof(StripVertex), position))
            return false;
    }
    ClipVertex* const kept = transformed_[place].vertices.data();
    for (size_t i = 0; i < strip.count; ++i) {
        uint32_t colour;
        std::memcpy(&colour, is + i * sizeof(StripVertex) + position, sizeof colour);
        // The colour is held twice, in the clip vertex and in its screen vertex, and both copies
        // have to agree.
        kept[i].colour = colour;
        kept[i].screen.colour = colour;
    }
    return true;
}

// The old footprint is damage because what stood there must be painted over, the new one because
// the command must appear there. Between two texts, only the quads from the first difference on
// count.
bool SoftBackend::AddChange(const CommandRef& before, const Rect& beforeFootprint,
                            const CommandRef& now, const Rect& nowFootprint) {
    if (before.command == Command::Text && now.command == Command::Text) {
        uint32_t firstChanged = FirstChangedQuad(before.payload, now.payload);
        AddDamage(TextFootprint(before.payload, firstChanged));
        AddDamage(TextFootprint(now.payload, firstChanged));
    } else {
        AddDamage(beforeFootprint);
        AddDamage(nowFootprint);
    }
    // Damage is clipped to whole_, so a single rectangle of equal area is the whole target, and
    // redrawing by parts would save nothing.
    return !(damage_.size() == 1 && Area(damage_[0]) == Area(whole_));
}

// Keeps the damage rectangles from overlapping, since Redraw draws each command once per rectangle
// and text blended twice over the same pixel would come out too strong.
void SoftBackend::AddDamage(Rect rect) {
    rect = Intersection(rect, whole_);
    if (IsEmpty(rect)) return;
    for (size_t i = 0; i < damage_.size();) {
        if (!Overlap(damage_[i], rect)) {
            ++i;
            continue;
        }
        rect = Hull(rect, damage_[i]);
        damage_.erase(damage_.begin() + static_cast<ptrdiff_t>(i));
        // The grown rectangle may now reach one already passed. With {12,20,20,30} and {0,0,10,40}
        // held, adding {5,0,15,5} misses the first and joins the second as {0,0,15,40}, which does
        // overlap the first.
        i = 0;
    }
    damage_.push_back(rect);
    if (damage_.size() > kMostChangedRects) {
        for (const Rect& r : damage_) rect = Hull(rect, r);
        damage_.assign(1, rect);
    }
}

// Counts on the first command being a clear of everything, as DrawChangesOnly has made sure. The
// damage is reset to that clear's values, then the later commands are repeated in their order, as
// each may cover or blend with those before.
void SoftBackend::Redraw() {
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
        // Done once per strip, ahead of the rectangles. Vertices still valid are not computed
        // again, but strip_ and clip_ must leave the strip handled before.
        if (command.command == Command::Strip) TransformStrip(index, command.payload);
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

bool SoftBackend::ReachesDamage(const Rect& footprint) const {
    for (const Rect& rect : damage_) {
        if (Overlap(rect, footprint)) return true;
    }
    return false;
}

// Joins the changed spans of successive rows into rectangles, as long as that takes in few
// unchanged pixels.
void SoftBackend::CollectChangedRows() {
    Rect current{};
    int64_t changedInCurrent = 0;
    changed_.Drain([&](int y, int begin, int end) {
        Rect row{begin, y, end, y + 1};
        Rect joined = Hull(current, row);
        bool adjoins = current.bottom == y && !IsEmpty(current);
        // For {0,0,10,1} with 10 changed pixels and a span from 5 to 15 in row 1, the joined
        // {0,0,15,2} has 30 pixels, so 30 - 10 - 10 = 10 of them are unchanged.
        if (adjoins && Area(joined) - changedInCurrent - (end - begin) <= kUnchangedPixelsPerRect) {
            current = joined;
            changedInCurrent += end - begin;
            return;
        }
        AddChangedRect(current);
        current = row;
        changedInCurrent = end - begin;
    });
    // The last rectangle has no following span to push it out.
    AddChangedRect(current);
}

void SoftBackend::AddChangedRect(const Rect& rect) {
    if (IsEmpty(rect)) return;
    // With the list full, the last rectangle grows instead, so no change is lost, though unchanged
    // pixels may be included.
    if (changedRects_.size() == kMostPresentedRects) {
        changedRects_.back() = Hull(changedRects_.back(), rect);
        return;
    }
    changedRects_.push_back(rect);
}

void SoftBackend::ExecuteClear(const uint8_t* payload) {
    ClearCommand clear;
    std::memcpy(&clear, payload, sizeof clear);
    if (clear.target) ClearColour(clear.colour);
    if (clear.depth && hasDepth_) ClearDepth(DepthValue(clear.z));
}

void SoftBackend::ExecuteClearWithin(const uint8_t* payload, const Rect& rect) {
    ClearCommand clear;
    std::memcpy(&clear, payload, sizeof clear);
    if (clear.target) FillColour(rect, clear.colour);
    if (clear.depth && hasDepth_) FillDepth(rect, DepthValue(clear.z));
}

// Computes the vertices only if the place holds no valid ones, but selects them for drawing every
// time. The resize may move the entries, so strip_ is set after it.
Rect SoftBackend::TransformStrip(size_t place, const uint8_t* payload) {
    if (transformed_.size() <= place) transformed_.resize(place + 1);
    Transformed& kept = transformed_[place];
    if (!kept.valid) {
        StripCommand strip;
        std::memcpy(&strip, payload, sizeof strip);
        // The vertices are never shrunk, so there may be more than the strip uses; its length is
        // the count in the payload.
        if (kept.vertices.size() < strip.count) {
            kept.vertices.resize(strip.count);
            // Room for its lines, were it a wireframe, so that drawing it allocates nothing.
            kept.lines.reserve(3 * size_t(strip.count));
        }
        kept.footprint = TransformVertices(strip, payload + sizeof strip, kept.vertices.data(),
                                           &kept.inside, &kept.cut);
        kept.linesSetUp = false;
        kept.valid = true;
    }
    strip_ = &kept;
    clip_ = kept.vertices.data();
    return kept.footprint;
}

void SoftBackend::ForgetTransform(size_t place) {
    // Only the flag is dropped; the memory stays for the next strip at this place.
    if (place < transformed_.size()) transformed_[place].valid = false;
}

void SoftBackend::ForgetTransforms() {
    for (Transformed& kept : transformed_) kept.valid = false;
}

// Draws the strip last selected by TransformStrip, so the payload must be that same strip's.
void SoftBackend::DrawStripWithin(const uint8_t* payload, const Rect& within) {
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
            lineBounds_ = strip_->inside;
            DrawWireframe(count);
            break;
        default:
            // A strip of n vertices makes n - 2 triangles, and none when it has fewer than three.
            for (int t = 0; t + 2 < count; ++t) {
                if (IsCulled(t)) continue;
                FillClippedTriangle(clip_[t], clip_[t + 1], clip_[t + 2]);
            }
    }
    MarkLines();
    // Reset only now, because MarkLines still clips to the scissor.
    scissor_ = whole_;
}

// Clamping comes before the cast, as a float beyond the range of int has no defined conversion.
// Bounds from 10.4 to 20.6 become 9 to 22, the right edge exclusive.
Rect SoftBackend::AroundBounds(const Bounds& bounds) const {
    auto clamp = [](float v, int high) {
        return static_cast<int>(Clamp(v, 0.0f, static_cast<float>(high)));
    };
    return Rect{clamp(bounds.left - 1.0f, size_.width), clamp(bounds.top - 1.0f, size_.height),
                clamp(bounds.right + 2.0f, size_.width),
                clamp(bounds.bottom + 2.0f, size_.height)};
}

void SoftBackend::MarkLines() {
    // Written so that bounds holding no line, or a NaN, are left out.
    if (!(lineBounds_.left <= lineBounds_.right)) return;
    Rect marked = Intersection(AroundBounds(lineBounds_), scissor_);
    colourDirty_.MarkRect(marked);
    if (depthTest_) depthDirty_.MarkRect(marked);
}

void SoftBackend::DrawTextWithin(const uint8_t* payload, const Rect& within) {
    TextCommand text;
    std::memcpy(&text, payload, sizeof text);
    payload += sizeof text;
    for (uint32_t q = 0; q < text.quadCount; ++q) {
        TextQuad quad;
        std::memcpy(&quad, payload, sizeof quad);
        payload += sizeof quad;
        BlendQuad(text, quad, payload, within);
        // The coverage follows its quad directly and its length depends on the quad, so quads can
        // only be reached in turn.
        payload += CoverageBytes(quad);
    }
}

Rect SoftBackend::TextFootprint(const uint8_t* payload, uint32_t firstQuad) const {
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
        // Earlier quads are stepped over but not counted. If firstQuad is past the last one, the
        // footprint stays empty and AddDamage ignores it.
        if (q >= firstQuad && !IsEmpty(drawn)) footprint = Hull(footprint, drawn);
    }
    return footprint;
}

uint32_t SoftBackend::FirstChangedQuad(const uint8_t* a, const uint8_t* b) {
    TextCommand textA, textB;
    std::memcpy(&textA, a, sizeof textA);
    std::memcpy(&textB, b, sizeof textB);
    // The colour and the clip apply to all quads, so a change in either counts from the first.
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
    // If one text merely continues the other, this is the shorter count: from 5 quads to the same
    // first 3 gives 3, and only the two dropped ones are damage.
    return q;
}

}  // namespace soft
}  // namespace d3d8
