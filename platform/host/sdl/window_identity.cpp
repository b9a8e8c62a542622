// The program's identity on SDL's windows; see window_identity.h.
#include "host/sdl/window_identity.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

#include "host/sdl/sdl_window.h"
#include "host/sdl/window_icon.h"

namespace host {
namespace {

// The desktop entry's file name without ".desktop", its StartupWMClass and its Icon.
const char kApplicationId[] = "io.github.mousepicking.MousePicking";
// The desktop entry's Name. Lists of running programs that label a window by its icon name
// (iconified windows, icon managers) then call it what the menus call the program.
const char kProgramName[] = "Mouse Picking";

// SDL gives a window no icon name, and one class for both parts of WM_CLASS. The instance is
// the id, which desktops match with the entry's StartupWMClass; the class is the name, which
// task lists that group windows by class (jwm's, as Debian configures it) show.
void SetX11Names(const SdlWindow& window) {
    Display* display;
    ::Window xWindow;
    if (!window.X11Handles(&display, &xWindow)) return;
    XClassHint names{const_cast<char*>(kApplicationId), const_cast<char*>(kProgramName)};
    XSetClassHint(display, xWindow, &names);
    XSetIconName(display, xWindow, kProgramName);
    XChangeProperty(display, xWindow, XInternAtom(display, "_NET_WM_ICON_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kProgramName),
                    static_cast<int>(std::strlen(kProgramName)));
}

}  // namespace

void SetWindowClass() {
    // Otherwise SDL names the executable, after which no desktop entry is named. The
    // program's identity is not a setting: a value inherited from a launcher is replaced.
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", kApplicationId, 1);
}

void GiveProgramIdentity(const SdlWindow& window) {
    // SDL only reads the pixels, keeping a copy of its own.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(kWindowIconPixels), kWindowIconSize, kWindowIconSize, 32,
        kWindowIconSize * 4, SDL_PIXELFORMAT_ARGB8888);
    if (icon) {
        SDL_SetWindowIcon(window.sdl(), icon);
        SDL_FreeSurface(icon);
    }
    SetX11Names(window);
}

}  // namespace host
