// Module handle, clock, cursor and text formatting.
#include <cstdarg>
#include <cstdio>

#include "host/host.h"
#include "seam.h"
#include "win32/win32_internal.h"

namespace {
// Any stable non-null value names the process's own module.
HINSTANCE const kProcessModule = reinterpret_cast<HINSTANCE>(0x400000);
const int kMaxFormattedLength = 1024;
}  // namespace

HINSTANCE GetModuleHandleA(LPCSTR moduleName) { return moduleName ? nullptr : kProcessModule; }

// The cast keeps the low 32 bits, so the count wraps to 0 after 4294967295 ms, about 49.7 days.
DWORD win32::TickCount() { return static_cast<DWORD>(host::CurrentHost().Milliseconds()); }

DWORD GetTickCount() {
    SEAM_TRACE("GetTickCount");
    return win32::TickCount();
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    host::Point p = host::CurrentHost().CursorPosition();
    *point = POINT{p.x, p.y};
    return TRUE;
}

int wsprintfA(LPSTR out, LPCSTR format, ...) {
    SEAM_TRACE("wsprintfA");
    if (!out || !format) return 0;
    va_list args;
    va_start(args, format);
    // The size includes the terminating null, so out needs room for up to 1025 bytes.
    int length = std::vsnprintf(out, kMaxFormattedLength + 1, format, args);
    va_end(args);
    if (length < 0) {
        out[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length the whole text would have had: for 1500 characters it wrote
    // 1024, and 1024 is returned.
    return length > kMaxFormattedLength ? kMaxFormattedLength : length;
}
