// Internal to the Win32 stand-in: what the message queue, the 3D device and the test seam need
// from the window table.
#pragma once

#include <memory>

#include "host/host.h"
#include "win32/win32.h"

namespace win32 {

bool IsLiveWindow(HWND window);
std::shared_ptr<host::Window> NativeWindow(HWND window);  // null for a dead handle
HWND WindowOfNative(const host::Window* native);        // null when no live window has it
// Calls the window's procedure; 0 for a dead handle.
LRESULT SendToProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void InvalidateWindow(HWND window);
DWORD TickCount();  // GetTickCount without a trace entry, for the layer's own clock reads
HWND FirstWindowNeedingPaint(HWND filter);
void DropQueuedMessages(HWND window);

// Ends the process: drops every window, class, queued message and key state without sending
// any message. Tests call it between two WinMain runs in one process.
void EndProcess();
void EndProcessMessages();

}  // namespace win32
