// The host of the display a build is made for: SDL2 on the desktop (host/sdl/), the page's
// canvas in a browser (host/browser/). A build links exactly one of them.
#pragma once

#include <memory>
#include <string>

#include "host/host.h"

namespace host {

// Opens the display. `whileOpening` runs meanwhile, on its own thread where the host has
// threads and one can be made. It has finished when this returns, and it must not throw.
// Null when no display can be opened, with an error that names what failed.
std::unique_ptr<Host> CreateDisplayHost(void (*whileOpening)(), std::string* error);

}  // namespace host
