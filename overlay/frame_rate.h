// The frame-rate counter and its text overlay.
#pragma once

#include "win32/win32.h"

// Frames of the current second, frames of the last completed one (the number shown), and
// the tick count after which the current second is over; zero when the process starts.
extern DWORD g_dwFrames;
extern DWORD g_dwFrameRate;
extern DWORD g_dwNextTick;

void DrawFrameRate();
