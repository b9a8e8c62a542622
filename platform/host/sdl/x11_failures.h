// How the process ends when the X server fails it: one line on standard error and exit
// status 1, whichever library was talking to the server at the time.
//   [X] X protocol errors nobody expected: one line instead of Xlib's dump
//   [X] The display connection lost (server killed, connection dropped): one line
//   [X] A crash inside a library reading replies from a connection that was lost
#pragma once

namespace host {

// Installs the handlers for the whole process. Call it before the display is opened.
void EndProcessOnXFailures();

// Ends the process with the line on standard error and exit status 1. Safe in a signal handler.
[[noreturn]] void EndProcessSaying(const char* line);

// Ends the process as a lost X server does, for another display connection that was lost.
[[noreturn]] void EndProcessForLostConnection();

// The process's socket connected to the Wayland compositor, found by the name its peer is
// bound to: before SDL has a window, nothing else tells which it is. -1 if there is none.
// Call it after EndProcessOnXFailures, which reads where the compositor listens.
int WaylandCompositorSocket();

}  // namespace host
