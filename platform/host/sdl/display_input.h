// Whether the window system has sent anything SDL has not taken yet. Asking costs one
// non-blocking check, while pumping SDL's events costs several system calls. So the host pumps
// only when this says yes, and still takes every event as soon as it arrives.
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
