// A window's CPU pixels put into it with XPutImage, each converted to the visual's channels.
#include "host/sdl/x11_image.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace host {
namespace {

// One channel of a visual: each 8-bit value of ours, scaled to the channel's width and shifted
// into place.
struct Channel {
    uint32_t of[256];

    explicit Channel(unsigned long mask) {
        int shift = 0;
        while (mask != 0 && ((mask >> shift) & 1) == 0) ++shift;
        const unsigned long largest = mask >> shift;
        for (unsigned long value = 0; value < 256; ++value)
            of[value] = static_cast<uint32_t>(((value * largest + 127) / 255) << shift);
    }
};

// The bits per pixel of an image of the given depth, if this file can write that size;
// otherwise 0.
int BitsPerPixel(Display* display, int depth) {
    int count = 0;
    int bits = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count)) {
        for (int i = 0; i < count; ++i) {
            if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
        }
        XFree(formats);
    }
    return bits == 8 || bits == 16 || bits == 32 ? bits : 0;
}

class X11ImageSurface final : public PixelSurface {
public:
    X11ImageSurface(std::shared_ptr<Window> window, Display* display, ::Window xWindow,
                    const XWindowAttributes& attributes)
        : window_(std::move(window)), display_(display), xWindow_(xWindow),
          visual_(attributes.visual), depth_(attributes.depth), red_(visual_->red_mask),
          green_(visual_->green_mask), blue_(visual_->blue_mask),
          gc_(XCreateGC(display, xWindow, 0, nullptr)) {}

    ~X11ImageSurface() override {
        DestroyImage();
        XFreeGC(display_, gc_);
    }

    PixelView Lock() override {
        Size client = window_->ClientSize();
        bool resized = client.width != size_.width || client.height != size_.height;
        if (resized) Resize(client);
        if (!image_) return {};
        return PixelView{frame_.data(), size_.width, size_, resized};
    }

    void Present(const Rect* changed, int count) override {
        if (!image_) return;
        if (exposures_.Exposed(*window_)) showAll_ = true;
        if (showAll_) {
            Put({0, 0, size_.width, size_.height});
            showAll_ = false;
        } else {
            for (int i = 0; i < count; ++i) Put(changed[i]);
            if (count == 0) return;
        }
        // Like SDL's own window surface: the server has the frame before the next is made.
        XSync(display_, False);
    }

    bool ReadShown(PixelView*) override { return false; }

private:
    // If memory runs out, the old size is kept, so that the next Lock tries again.
    void Resize(Size client) {
        DestroyImage();
        showAll_ = true;
        frame_.assign(static_cast<size_t>(client.width) * std::max(client.height, 0), 0);
        if (client.width > 0 && client.height > 0) {
            XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_),
                                         ZPixmap, 0, nullptr, static_cast<unsigned>(client.width),
                                         static_cast<unsigned>(client.height), 32, 0);
            if (image) AttachBytes(image, client.height);
        }
        size_ = client;
    }

    // Pixels are written in this machine's byte order; Xlib swaps them if the server's differs.
    void AttachBytes(XImage* image, int height) {
        image->byte_order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst;
        try {
            imageBytes_.assign(static_cast<size_t>(image->bytes_per_line) * height, 0);
        } catch (const std::bad_alloc&) {
            XDestroyImage(image);
            throw;
        }
        image->data = imageBytes_.data();
        image_ = image;
    }

    void DestroyImage() {
        if (!image_) return;
        image_->data = nullptr;  // ours, not Xlib's to free
        XDestroyImage(image_);
        image_ = nullptr;
    }

    void Put(const Rect& area) {
        switch (image_->bits_per_pixel) {
            case 8: Convert<uint8_t>(area); break;
            case 16: Convert<uint16_t>(area); break;
            default: Convert<uint32_t>(area); break;
        }
        XPutImage(display_, xWindow_, gc_, image_, area.left, area.top, area.left, area.top,
                  static_cast<unsigned>(area.right - area.left),
                  static_cast<unsigned>(area.bottom - area.top));
    }

    template <class Pixel>
    void Convert(const Rect& area) {
        for (int y = area.top; y < area.bottom; ++y) {
            const uint32_t* from = &frame_[static_cast<size_t>(y) * size_.width];
            Pixel* to = reinterpret_cast<Pixel*>(imageBytes_.data() +
                                                 static_cast<size_t>(y) * image_->bytes_per_line);
            for (int x = area.left; x < area.right; ++x) {
                uint32_t pixel = from[x];
                to[x] = static_cast<Pixel>(red_.of[(pixel >> 16) & 0xFF] |
                                           green_.of[(pixel >> 8) & 0xFF] |
                                           blue_.of[pixel & 0xFF]);
            }
        }
    }

    std::shared_ptr<Window> window_;
    Display* display_;
    ::Window xWindow_;
    ExposureWatch exposures_;
    bool showAll_ = true;
    Visual* visual_;
    int depth_;
    Channel red_, green_, blue_;
    GC gc_;
    Size size_;
    std::vector<uint32_t> frame_;  // ours, 0xXXRRGGBB
    std::vector<char> imageBytes_;  // in the visual's format
    XImage* image_ = nullptr;
};

}  // namespace

std::unique_ptr<PixelSurface> CreateX11ImageSurface(std::shared_ptr<Window> window,
                                                    Display* display, ::Window xWindow,
                                                    std::string* error) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, xWindow, &attributes)) {
        *error = "the window's visual cannot be read";
        return nullptr;
    }
    // SDL gives a DirectColor window a linear ramp, which makes it true colour.
    int visualClass = attributes.visual->c_class;
    if ((visualClass != TrueColor && visualClass != DirectColor) ||
        BitsPerPixel(display, attributes.depth) == 0) {
        *error = "the window's visual (depth " + std::to_string(attributes.depth) +
                 ") is not true colour in 8, 16 or 32 bits a pixel";
        return nullptr;
    }
    return std::make_unique<X11ImageSurface>(std::move(window), display, xWindow, attributes);
}

}  // namespace host
