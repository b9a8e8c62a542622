// What the process's limits leave for OpenGL: address space (ulimit -v), data (ulimit -d) and
// threads (ulimit -u, a control group's pids.max). When Mesa's drivers reach a limit while
// they start, they crash or wait for a thread that never started, instead of failing. So
// OpenGL is started only when every limit leaves room.
#pragma once

#include <string>

namespace host {

// Under an address-space limit, all threads share the main malloc arena. An arena per thread
// would reserve 64 MB of the limit up front, and a GL driver starts a thread per processor.
// Call it before any thread starts.
void ShareOneMallocArenaUnderALimit();

// Empty when OpenGL fits under every limit; otherwise the reason. Ask before any GL library is
// loaded, since loading one is what takes the room.
std::string OpenGlShortfall();

}  // namespace host
