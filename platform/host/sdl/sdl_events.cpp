// SDL's events translated, and the pump; see sdl_events.h.
#include "seam.h"  // before X11's headers, whose None is a macro

#include "host/sdl/sdl_events.h"

#include <SDL.h>

#include "host/sdl/sdl_window.h"
#include "host/sdl/wayland_failures.h"

namespace host {
namespace {

// What reaches SDL other than through our connection (a signal turned into SDL_QUIT, a focus
// change SDL defers) waits at most this long.
const uint64_t kQuietPumpIntervalMs = 10;

// SDL names a letter or digit key by its character.
Key KeyOf(SDL_Keycode key) {
    auto offset = [](Key first, int by) { return static_cast<Key>(static_cast<int>(first) + by); };
    if (key >= SDLK_a && key <= SDLK_z) return offset(Key::A, key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return offset(Key::Digit0, key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return offset(Key::F1, key - SDLK_F1);
    switch (key) {
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_RETURN: return Key::Return;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_TAB: return Key::Tab;
        case SDLK_SPACE: return Key::Space;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return Key::Shift;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return Key::Control;
        case SDLK_LALT:
        case SDLK_RALT: return Key::Alt;
        default: return Key::Unknown;
    }
}

}  // namespace

bool SdlEvents::TranslateWindowEvent(const SDL_WindowEvent& e, Event* out) {
    SdlWindow* window = SdlWindow::FromId(e.windowID);
    out->window = window;
    if (!window) return false;
    switch (e.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out->type = Event::Type::Resized;
            out->size = {e.data1, e.data2};
            window->NoteSizeChange(out->size);
            return true;
        case SDL_WINDOWEVENT_EXPOSED:
            window->NoteExposure();
            out->type = Event::Type::Exposed;
            return true;
        case SDL_WINDOWEVENT_CLOSE:
            out->type = Event::Type::CloseRequested;
            return true;
        case SDL_WINDOWEVENT_MOVED:
            cursor_.NoteWindowMoved();
            return false;
        default:
            return false;
    }
}

bool SdlEvents::Translate(const SDL_Event& e, Event* out) {
    *out = Event();
    switch (e.type) {
        case SDL_QUIT:
            out->type = Event::Type::QuitRequested;
            return true;
        case SDL_MOUSEMOTION:
            cursor_.NoteMotion();
            out->type = Event::Type::MouseMove;
            out->window = SdlWindow::FromId(e.motion.windowID);
            out->position = {e.motion.x, e.motion.y};
            return out->window != nullptr;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            out->type = e.type == SDL_KEYDOWN ? Event::Type::KeyDown : Event::Type::KeyUp;
            out->window = SdlWindow::FromId(e.key.windowID);
            out->key = KeyOf(e.key.keysym.sym);
            out->repeat = e.key.repeat != 0;
            return out->window != nullptr && out->key != Key::Unknown;
        case SDL_WINDOWEVENT:
            return TranslateWindowEvent(e.window, out);
        default:
            return false;
    }
}

void SdlEvents::Watch(const SDL_SysWMinfo& window) {
    displayInput_.Watch(window);
    if (window.subsystem == SDL_SYSWM_WAYLAND) wayland_ = window.info.wl.display;
}

// Events are taken from SDL's queue; the window system is asked for more once a round.
bool SdlEvents::Poll(Event* event) {
    if (!polling_) {
        polling_ = true;
        Pump();
    }
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        if (Translate(e, event)) return true;
    }
    polling_ = false;
    return false;
}

void SdlEvents::Pump() {
    const uint64_t now = SDL_GetTicks64();
    if (now - lastPump_ < kQuietPumpIntervalMs && !displayInput_.Pending()) return;
    lastPump_ = now;
    ++seam::g_windowSystemPumps;
    // SDL turns a lost Wayland connection into a request to quit. And once another reader
    // (EGL, at a swap) has found the connection lost, a pump waits in libdecor forever. So the
    // connection is checked both before and after the pump.
    if (wayland_) EndProcessIfConnectionLost(wayland_);
    SDL_PumpEvents();
    if (wayland_) EndProcessIfConnectionLost(wayland_);
    afterPump_();
}

}  // namespace host
