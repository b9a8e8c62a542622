// What the process's limits leave for OpenGL: address space (ulimit -v), data (ulimit -d) and
// threads (ulimit -u, a control group's pids.max). Mesa's drivers crash, or wait for a thread
// that never started, rather than fail when they reach a limit while they start, so OpenGL is
// not started without room under every one.
#pragma once

#include <string>

namespace host {

// Under an address-space limit, threads share the main malloc arena: each thread's own would
// reserve 64 MB of the limit up front, and a GL driver starts threads by the processor.
// Before any thread starts.
void ShareOneMallocArenaUnderALimit();

// Empty when OpenGL fits under every limit; otherwise why it does not. Asked before any GL
// library is loaded: loading one is what takes the room.
std::string OpenGlShortfall();

}  // namespace host
