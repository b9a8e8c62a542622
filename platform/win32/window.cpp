// Window classes and windows: the table behind every HWND, the calls that send messages to a
// window procedure, and the default procedure.
#include <strings.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "seam.h"
#include "win32/win32_internal.h"

namespace {

// Keeps the table that gives each HWND its record, and turns window calls into messages sent
// straight to the window's procedure, not through the queue. Creation enters the record before it
// sends WM_NCCREATE and WM_CREATE, so the procedure can already use the handle; destruction
// forgets the record only after WM_DESTROY and WM_NCDESTROY. A procedure may destroy its own
// window while it handles a message, so a record pointer held across a send has to be looked up
// again before use. Painting is a flag on the record, from which the message queue makes WM_PAINT
// on demand.
struct WindowClass {
    std::string name;
    WNDPROC procedure;
    HINSTANCE instance;
    ATOM atom;
};

// The procedure is copied from the class at creation. The class pointer stays valid because
// UnregisterClassA refuses a class that some window still uses.
struct WindowRecord {
    HWND handle;
    const WindowClass* windowClass;
    WNDPROC procedure;
    std::shared_ptr<host::Window> native;
    bool visible = false;
    bool shownBefore = false;
    bool needsPaint = false;
    bool destroying = false;
};

// Handles are never reused, so a stale one is refused instead of naming another window.
const uintptr_t kDesktopHandle = 0x10010;
// Starts above the desktop's handle and goes up by 2: 0x20000, 0x20002 and so on. EndProcess does
// not set it back, so a handle kept from an earlier run finds no window in a later one.
uintptr_t g_nextHandle = 0x20000;
ATOM g_nextAtom = 0xC000;
// Held by pointer so that a class keeps its address when the vector grows or an earlier entry is
// erased; window records point at it.
std::vector<std::unique_ptr<WindowClass>> g_classes;
std::map<HWND, std::unique_ptr<WindowRecord>> g_windows;

HWND Desktop() { return reinterpret_cast<HWND>(kDesktopHandle); }

WindowRecord* Find(HWND window) {
    auto it = g_windows.find(window);
    return it == g_windows.end() ? nullptr : it->second.get();
}

// Class names match without regard to case, so "Main" and "MAIN" are one class. The name must not
// be null; callers check that first.
std::vector<std::unique_ptr<WindowClass>>::iterator FindClass(LPCSTR name) {
    return std::find_if(g_classes.begin(), g_classes.end(), [name](const auto& c) {
        return strcasecmp(c->name.c_str(), name) == 0;
    });
}

// A dead handle gives 0. The record may be gone by the time the procedure returns, so it is not
// touched after the call.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* record = Find(window);
    return record ? record->procedure(window, message, wParam, lParam) : 0;
}

LPARAM ClientSizeParam(const WindowRecord& record) {
    host::Size size = record.native->ClientSize();
    return MAKELPARAM(size.width, size.height);
}

// Queued messages go together with the record, so none is later retrieved for a window that no
// longer exists.
void Forget(HWND window) {
    win32::DropQueuedMessages(window);
    g_windows.erase(window);
    seam::g_live.windows = static_cast<int>(g_windows.size());
}

}  // namespace

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpfnWndProc || !wc->lpszClassName)
        return 0;
    if (FindClass(wc->lpszClassName) != g_classes.end()) return 0;
    ATOM atom = g_nextAtom++;
    g_classes.push_back(std::make_unique<WindowClass>(
        WindowClass{wc->lpszClassName, wc->lpfnWndProc, wc->hInstance, atom}));
    seam::g_live.windowClasses = static_cast<int>(g_classes.size());
    SEAM_TRACE("RegisterClassExA", wc->lpszClassName);
    return atom;
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE instance) {
    SEAM_TRACE("UnregisterClassA", name);
    if (!name) return FALSE;
    auto it = FindClass(name);
    if (it == g_classes.end() || (*it)->instance != instance) return FALSE;
    const WindowClass* windowClass = it->get();
    bool inUse = std::any_of(g_windows.begin(), g_windows.end(), [windowClass](const auto& w) {
        return w.second->windowClass == windowClass;
    });
    if (inUse) return FALSE;
    g_classes.erase(it);
    seam::g_live.windowClasses = static_cast<int>(g_classes.size());
    return TRUE;
}

HWND GetDesktopWindow() { return Desktop(); }

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    if (!className) return nullptr;
    auto classIt = FindClass(className);
    if (classIt == g_classes.end()) return nullptr;
    // The desktop has no record in the table, so it is accepted by its handle. The parent is only
    // checked and passed on in the create structure; the record does not keep it.
    if (parent && parent != Desktop() && !Find(parent)) return nullptr;
    auto native = host::CurrentHost().CreateWindow(windowName ? windowName : "", x, y, width,
                                                   height, (style & WS_THICKFRAME) != 0);
    if (!native) return nullptr;

    HWND handle = reinterpret_cast<HWND>(g_nextHandle);
    g_nextHandle += 2;
    auto record = std::make_unique<WindowRecord>();
    record->handle = handle;
    record->windowClass = classIt->get();
    record->procedure = (*classIt)->procedure;
    record->native = std::move(native);
    g_windows[handle] = std::move(record);
    seam::g_live.windows = static_cast<int>(g_windows.size());
    SEAM_TRACE("CreateWindowExA", windowName);

    // The structure lists height before width and y before x, the reverse of this function's
    // parameters.
    CREATESTRUCTA create{param,  instance, menu,      parent,    height, width,
                         y,      x,        static_cast<LONG>(style), windowName, className, exStyle};
    LPARAM createParam = reinterpret_cast<LPARAM>(&create);
    // Zero from WM_NCCREATE refuses the window: it gets WM_NCDESTROY but no WM_DESTROY. If the
    // procedure has already destroyed the window, both calls below find nothing and do no harm.
    if (!Send(handle, WM_NCCREATE, 0, createParam)) {
        Send(handle, WM_NCDESTROY, 0, 0);
        Forget(handle);
        return nullptr;
    }
    // Only -1 refuses here. The window is then taken down the full way, WM_DESTROY included.
    if (Send(handle, WM_CREATE, 0, createParam) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
    // The procedure may have destroyed the window during creation or the first show, and the
    // caller must not get a dead handle.
    return Find(handle) ? handle : nullptr;
}

BOOL DestroyWindow(HWND window) {
    WindowRecord* record = Find(window);
    if (!record || record->destroying) return FALSE;
    SEAM_TRACE("DestroyWindow");
    // Set before any message goes out, so a procedure that calls DestroyWindow again from
    // WM_DESTROY gets FALSE instead of recursing.
    record->destroying = true;
    record->native->Hide();
    Send(window, WM_DESTROY, 0, 0);
    Send(window, WM_NCDESTROY, 0, 0);
    Forget(window);
    return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
    WindowRecord* record = Find(window);
    if (!record) return FALSE;
    SEAM_TRACE("ShowWindow", command);
    BOOL wasVisible = record->visible ? TRUE : FALSE;
    bool show = command != SW_HIDE;
    // A window already in the wanted state gets no messages. The result tells whether it was
    // visible before, not whether the call succeeded.
    if (show == record->visible) return wasVisible;
    Send(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    // The WM_SHOWWINDOW handler may have destroyed the window, which frees the record, so it is
    // looked up again.
    if (!(record = Find(window))) return wasVisible;
    record->visible = show;
    if (!show) {
        record->native->Hide();
        return wasVisible;
    }
    record->native->Show();
    record->needsPaint = true;
    // Sent on the first show only, so the program learns its client size without waiting for a
    // resize. It comes last because the handler may destroy the window.
    if (!record->shownBefore) {
        record->shownBefore = true;
        Send(window, WM_SIZE, SIZE_RESTORED, ClientSizeParam(*record));
    }
    return wasVisible;
}

BOOL UpdateWindow(HWND window) {
    WindowRecord* record = Find(window);
    if (!record) return FALSE;
    SEAM_TRACE("UpdateWindow");
    // Sends WM_PAINT at once but leaves needsPaint alone; the flag is cleared when the procedure
    // passes the message on to DefWindowProcA.
    if (record->visible && record->needsPaint) Send(window, WM_PAINT, 0, 0);
    return TRUE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    WindowRecord* record = Find(window);
    if (!record) return 0;
    switch (message) {
        case WM_NCCREATE:
            // The default of 0 would make CreateWindowExA give the window up.
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_PAINT:
            // Until this flag is cleared, PeekMessageA goes on making WM_PAINT for a visible
            // window whenever nothing else is waiting.
            record->needsPaint = false;
            return 0;
        default:
            return 0;
    }
}

BOOL GetClientRect(HWND window, RECT* rect) {
    if (!rect) return FALSE;
    host::Size size;
    if (window == Desktop()) {
        size = host::CurrentHost().DesktopSize();
    } else if (WindowRecord* record = Find(window)) {
        size = record->native->ClientSize();
    } else {
        return FALSE;
    }
    *rect = RECT{0, 0, size.width, size.height};
    return TRUE;
}

// Coordinates wrap as 32-bit integers do on the original platform, rather than overflow.
static LONG WrappingDifference(LONG a, LONG b) {
    // Unsigned subtraction wraps where signed would be undefined: 100 - 130 gives 4294967266,
    // which converts to -30.
    return static_cast<LONG>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

BOOL ScreenToClient(HWND window, POINT* point) {
    if (!point) return FALSE;
    // For the desktop, client and screen coordinates are the same, so the point stays as it is.
    if (window == Desktop()) return TRUE;
    WindowRecord* record = Find(window);
    if (!record) return FALSE;
    host::Point origin = record->native->ClientOrigin();
    point->x = WrappingDifference(point->x, origin.x);
    point->y = WrappingDifference(point->y, origin.y);
    return TRUE;
}

namespace win32 {

bool IsLiveWindow(HWND window) { return Find(window) != nullptr; }

std::shared_ptr<host::Window> NativeWindow(HWND window) {
    WindowRecord* record = Find(window);
    return record ? record->native : nullptr;
}

// A null pointer finds no window, because CreateWindowExA makes no record without a native window.
HWND WindowOfNative(const host::Window* native) {
    for (const auto& entry : g_windows) {
        if (entry.second->native.get() == native) return entry.first;
    }
    return nullptr;
}

LRESULT SendToProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Send(window, message, wParam, lParam);
}

void InvalidateWindow(HWND window) {
    if (WindowRecord* record = Find(window)) record->needsPaint = true;
}

// The map is ordered by handle and handles only rise, so the oldest window in need of paint comes
// first. A null filter admits every window.
HWND FirstWindowNeedingPaint(HWND filter) {
    for (const auto& entry : g_windows) {
        const WindowRecord& record = *entry.second;
        if (record.visible && record.needsPaint && (!filter || filter == entry.first))
            return entry.first;
    }
    return nullptr;
}

void EndProcess() {
    g_windows.clear();
    g_classes.clear();
    seam::g_live.windows = 0;
    seam::g_live.windowClasses = 0;
    EndProcessMessages();
}

}  // namespace win32
