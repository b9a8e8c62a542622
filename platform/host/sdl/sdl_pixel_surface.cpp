// The pixel surface of an SDL window; see sdl_pixel_surface.h.
#include "host/sdl/sdl_pixel_surface.h"

#include <SDL.h>

#include <vector>

#include "host/sdl/sdl_window.h"
#include "host/sdl/x11_image.h"

namespace host {
namespace {

// The window surface. On X11 SDL shows it through shared memory with the X server: each
// rectangle is one copy by the server, and a frame that changed nothing costs the server
// nothing. On Wayland SDL shows it through a texture (see StartSdl in sdl_host.cpp). A surface
// in another pixel format gets a copy in ours, converted at Present.
class SdlPixelSurface final : public PixelSurface {
public:
    explicit SdlPixelSurface(std::shared_ptr<Window> window) : window_(std::move(window)) {}
    ~SdlPixelSurface() override { SDL_FreeSurface(converted_); }

    PixelView Lock() override {
        SdlWindow* window = static_cast<SdlWindow*>(window_.get());
        SDL_Surface* surface = SDL_GetWindowSurface(window->sdl());
        if (!surface) {
            surface_ = nullptr;
            return {};
        }
        bool fresh = surface != surface_ || window->sizeChanges() != sizeChanges_;
        surface_ = surface;
        sizeChanges_ = window->sizeChanges();
        if (fresh) showAll_ = true;
        SDL_Surface* target = surface;
        if (!IsOurFormat(surface->format->format)) {
            if (fresh) ReplaceConvertedSurface(surface->w, surface->h);
            target = converted_;
        }
        if (!target) return {};
        return PixelView{static_cast<uint32_t*>(target->pixels), target->pitch / 4,
                         Size{target->w, target->h}, fresh};
    }

    void Present(const Rect* changed, int count) override {
        if (!surface_) return;
        SdlWindow* window = static_cast<SdlWindow*>(window_.get());
        if (exposures_.Exposed(*window)) showAll_ = true;
        if (showAll_) {
            if (converted_) SDL_BlitSurface(converted_, nullptr, surface_, nullptr);
            SDL_UpdateWindowSurface(window->sdl());
            showAll_ = false;
            return;
        }
        if (count == 0) return;
        rects_.clear();
        for (int i = 0; i < count; ++i) {
            const Rect& r = changed[i];
            rects_.push_back(SDL_Rect{r.left, r.top, r.right - r.left, r.bottom - r.top});
            if (converted_) SDL_BlitSurface(converted_, &rects_.back(), surface_, &rects_.back());
        }
        SDL_UpdateWindowSurfaceRects(window->sdl(), rects_.data(), count);
    }

    bool ReadShown(PixelView*) override { return false; }

private:
    static bool IsOurFormat(Uint32 format) {
        return format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
    }

    void ReplaceConvertedSurface(int width, int height) {
        SDL_FreeSurface(converted_);
        converted_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
    }

    std::shared_ptr<Window> window_;
    SDL_Surface* surface_ = nullptr;  // owned by SDL
    uint64_t sizeChanges_ = 0;
    ExposureWatch exposures_;
    bool showAll_ = true;
    std::vector<SDL_Rect> rects_;
    SDL_Surface* converted_ = nullptr;
};

}  // namespace

// SDL's window surface handles only some visuals (not 10 bits per channel, nor 3-3-2). On X11,
// every other true-colour visual is written through Xlib.
std::unique_ptr<PixelSurface> CreateSdlPixelSurface(std::shared_ptr<Window> window,
                                                    std::string* error) {
    const SdlWindow* sdlWindow = static_cast<SdlWindow*>(window.get());
    if (SDL_GetWindowSurface(sdlWindow->sdl()))
        return std::make_unique<SdlPixelSurface>(std::move(window));
    *error = std::string("no window surface: ") + SDL_GetError();
    Display* display;
    ::Window xWindow;
    if (!sdlWindow->X11Handles(&display, &xWindow)) return nullptr;
    std::string why;
    auto surface = CreateX11ImageSurface(std::move(window), display, xWindow, &why);
    if (!surface) *error += "; " + why;
    return surface;
}

}  // namespace host
