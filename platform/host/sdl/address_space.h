// What an address-space limit (ulimit -v) leaves for OpenGL. Mesa's drivers crash instead of
// failing when the limit is reached while they start, so OpenGL is not started without room.
#pragma once

#include <string>

namespace host {

// Under a limit, threads share the main malloc arena: each thread's own would reserve 64 MB
// of the limit up front, and a GL driver starts threads by the processor. Before any thread.
void ShareOneMallocArenaUnderALimit();

// Empty when there is no limit or OpenGL fits under it; otherwise why it does not. Asked
// before any GL library is loaded: loading one is what takes the space.
std::string OpenGlAddressSpaceShortfall();

}  // namespace host
