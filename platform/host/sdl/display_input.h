// Whether the window system has sent anything SDL has not taken yet. Asking costs one
// non-blocking check, where a pump of SDL's events costs several system calls: the host pumps
// only when this says so, and so takes every event as soon as it is there.
#pragma once

#include <SDL_syswm.h>

namespace host {

class DisplayInput {
public:
    // Watches the connection of the window's display; until then every check says yes.
    void Watch(const SDL_SysWMinfo& window);
    bool Pending();

private:
    SDL_SYSWM_TYPE system_ = SDL_SYSWM_UNKNOWN;
    SDL_SysWMinfo info_{};
};

}  // namespace host
