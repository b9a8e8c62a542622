// Which renderer GLX draws with, asked on the probe's own connection. Closing that connection
// ends what the driver started for it (its threads), so an unwanted renderer leaves nothing
// running.
#pragma once

#include <string>

#include "host/host.h"

namespace host {

// Opens displayName, makes a context on a 1 × 1 pbuffer, reads its renderer's name and closes
// everything again.
GlProbe ProbeGlxRenderer(const char* displayName, std::string* renderer, std::string* error);

}  // namespace host
