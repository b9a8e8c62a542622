// The software back end's target: the window's pixels or its own back buffer, cleared, filled and
// stretched onto the window.
#include "d3d8/software/soft_internal.h"

namespace d3d8 {
namespace soft {

// Decides where the frame's pixels go and keeps clears and presentation cheap by remembering what
// is already in place. ChooseTarget has to run before drawing; it picks the window itself when the
// sizes match and the back buffer otherwise. While the clear value is known, the dirty marks cover
// the pixels that may differ from it, so a repeated clear restores only those. StretchInto then
// carries the changed rectangles from the back buffer to the window, or everything if the window
// lost its content.
host::PixelView SoftBackend::LockWindow() {
    host::PixelView view = surface_->Lock();
    if (view.fresh) windowContentLost_ = true;
    return view;
}

void SoftBackend::ChooseTarget(const host::PixelView& window) {
    drawingIntoWindow_ = window.pixels && window.size.width == size_.width &&
                         window.size.height == size_.height;
    uint32_t* target = drawingIntoWindow_ ? window.pixels : ownColour_.get();
    int pitch = drawingIntoWindow_ ? window.pitch : size_.width;
    // Neither the dirty marks nor the previous frame say anything about other or lost pixels, so
    // the next clear must fill everything and DrawChangesOnly must refuse.
    if (target != colour_ || (drawingIntoWindow_ && windowContentLost_)) {
        colourKnown_ = false;
        targetHoldsPrevious_ = false;
    }
    // When drawing into the back buffer the flag stays set, for StretchInto to act on.
    if (drawingIntoWindow_) windowContentLost_ = false;
    colour_ = target;
    pitch_ = pitch;
}

void SoftBackend::ClearColour(D3DCOLOR colour) {
    if (colourKnown_ && clearColour_ == colour) {
        colourDirty_.Drain([&](int y, int begin, int end) {
            Fill(colour_ + Offset(begin, y), colour_ + Offset(end, y), colour);
            // A restored pixel differs from what was last shown, so it must be presented too.
            changed_.MarkSpan(begin, end, y);
        });
        return;
    }
    FillColour(whole_, colour);
    changed_.MarkRect(whole_);
    // Has to follow FillColour, which has just marked the whole target dirty because the colour
    // was not yet the known one.
    colourDirty_.Forget();
    colourKnown_ = true;
    clearColour_ = colour;
}

void SoftBackend::ClearDepth(uint16_t value) {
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

void SoftBackend::FillColour(const Rect& rect, D3DCOLOR colour) {
    for (int y = rect.top; y < rect.bottom; ++y)
        Fill(colour_ + Offset(rect.left, y), colour_ + Offset(rect.right, y), colour);
    // Pixels given the known clear colour need no restoring, so they are not marked.
    if (!(colourKnown_ && clearColour_ == colour)) colourDirty_.MarkRect(rect);
}

void SoftBackend::FillDepth(const Rect& rect, uint16_t value) {
    for (int y = rect.top; y < rect.bottom; ++y) {
        uint16_t* row = &depth_[static_cast<size_t>(y) * size_.width];
        Fill(row + rect.left, row + rect.right, value);
    }
    if (!(depthKnown_ && clearDepth_ == value)) depthDirty_.MarkRect(rect);
}

void SoftBackend::StretchInto(const host::PixelView& window) {
    windowRects_.clear();
    // Leaves windowContentLost_ as it is, so a later call with pixels still fills the whole
    // window.
    if (!window.pixels) return;
    MapStretch(window.size);
    if (windowContentLost_) {
        windowRects_.push_back(Rect{0, 0, window.size.width, window.size.height});
        windowContentLost_ = false;
    } else {
        for (const Rect& r : changedRects_) {
            Rect dest{firstColumn_[r.left], firstRow_[r.top], firstColumn_[r.right],
                      firstRow_[r.bottom]};
            // When the window is smaller than the back buffer, a changed rectangle may hold no
            // pixel that is sampled.
            if (!IsEmpty(dest)) windowRects_.push_back(dest);
        }
    }
    for (const Rect& dest : windowRects_) StretchRect(window, dest);
}

void SoftBackend::MapStretch(host::Size window) {
    if (window.width == stretched_.width && window.height == stretched_.height) return;
    MapAxis(size_.width, window.width, &sourceColumns_, &firstColumn_);
    MapAxis(size_.height, window.height, &sourceRows_, &firstRow_);
    stretched_ = window;  // once both maps have their memory
}

// Fills `sample` with the source pixel under the centre of each window pixel, and `first` with the
// first window pixel at or after each source pixel. From 4 to 6 pixels, sample is 0,1,1,2,3,3 and
// first is 0,1,3,4,6, so source pixel 1 covers window pixels 1 and 2. The extra entry serves
// exclusive right and bottom edges.
void SoftBackend::MapAxis(int source, int dest, std::vector<int>* sample, std::vector<int>* first) {
    sample->resize(static_cast<size_t>(dest));
    first->assign(static_cast<size_t>(source) + 1, dest);
    // Runs downwards so that the lowest window pixel is the one that stays in `first`.
    for (int d = dest - 1; d >= 0; --d) {
        int s = static_cast<int>((2 * int64_t(d) + 1) * source / (2 * int64_t(dest)));
        (*sample)[d] = s;
        (*first)[s] = d;
    }
    // Source pixels that are never sampled take the entry after them, which makes their range
    // empty: from 4 to 2 pixels, first is 0,0,1,1,2.
    for (int s = source - 1; s >= 0; --s) (*first)[s] = std::min((*first)[s], (*first)[s + 1]);
}

void SoftBackend::StretchRect(const host::PixelView& window, const Rect& dest) {
    const size_t width = static_cast<size_t>(dest.right - dest.left);
    for (int y = dest.top; y < dest.bottom; ++y) {
        uint32_t* row = window.pixels + static_cast<size_t>(y) * window.pitch + dest.left;
        // The row above may be copied only if it lies in this rectangle, where it has just been
        // written.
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

}  // namespace soft
}  // namespace d3d8
