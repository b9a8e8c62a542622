// The host of the display a build is made for: SDL2 on the desktop (host/sdl/), the page's
// canvas in a browser (host/browser/). A build links exactly one of them.
#pragma once

#include <memory>
#include <string>

#include "host/host.h"

namespace host {

// Opens the display. `whileOpening` runs meanwhile, on a thread of its own where the host has
// threads and one can be made, and has ended when this returns; it must not throw. Null,
// saying why in words that name what failed, when no display can be opened.
std::unique_ptr<Host> CreateDisplayHost(void (*whileOpening)(), std::string* error);

}  // namespace host
