// The thread's one message queue, fed from the host's events, and the key state that the
// retrieved key messages leave behind.
#include <algorithm>
#include <deque>
#include <new>

#include "seam.h"
#include "win32/win32_internal.h"

namespace {

// Made on first use, not before main: a deque allocates when it is made, and nothing could
// report running out of memory before main.
std::deque<MSG>& Queue() {
    static std::deque<MSG> queue;
    return queue;
}

bool g_quitPosted = false;
int g_quitCode = 0;
BYTE g_keyState[256] = {};

const BYTE kKeyDown = 0x80;
const BYTE kKeyToggled = 0x01;

MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    POINT cursor{};
    GetCursorPos(&cursor);
    return MSG{window, message, wParam, lParam, win32::TickCount(), cursor};
}

// When memory runs out the message is dropped, as the original drops one when its queue is
// full.
void Enqueue(const MSG& msg, bool first) {
    try {
        if (first) {
            Queue().push_front(msg);
        } else {
            Queue().push_back(msg);
        }
    } catch (const std::bad_alloc&) {
    }
}

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Enqueue(MakeMessage(window, message, wParam, lParam), false);
}

// Bit 30 of a key message's lParam is the key's previous state, bit 31 the transition.
LPARAM KeyParam(bool down, bool repeat) {
    DWORD param = 1;  // repeat count
    if (!down || repeat) param |= 1u << 30;
    if (!down) param |= 1u << 31;
    return static_cast<LPARAM>(param);
}

// Letters and digits are their own upper-case characters; F1 to F12 follow each other.
WPARAM VirtualKeyOf(host::Key key) {
    using host::Key;
    auto from = [key](Key first, int code) {
        return static_cast<WPARAM>(code + static_cast<int>(key) - static_cast<int>(first));
    };
    if (key >= Key::A && key <= Key::Z) return from(Key::A, 'A');
    if (key >= Key::Digit0 && key <= Key::Digit9) return from(Key::Digit0, '0');
    if (key >= Key::F1 && key <= Key::F12) return from(Key::F1, VK_F1);
    switch (key) {
        case Key::Escape: return VK_ESCAPE;
        case Key::Return: return VK_RETURN;
        case Key::Backspace: return VK_BACK;
        case Key::Tab: return VK_TAB;
        case Key::Space: return VK_SPACE;
        case Key::Left: return VK_LEFT;
        case Key::Right: return VK_RIGHT;
        case Key::Up: return VK_UP;
        case Key::Down: return VK_DOWN;
        case Key::Shift: return VK_SHIFT;
        case Key::Control: return VK_CONTROL;
        case Key::Alt: return VK_MENU;
        default: return 0;
    }
}

void QueueHostEvent(const host::Event& event) {
    using Type = host::Event::Type;
    if (event.type == Type::QuitRequested) {
        PostQuitMessage(0);
        return;
    }
    HWND window = win32::WindowOfNative(event.window);
    if (!window) return;
    switch (event.type) {
        case Type::MouseMove:
            Post(window, WM_MOUSEMOVE, 0, MAKELPARAM(event.position.x, event.position.y));
            break;
        case Type::KeyDown:
        case Type::KeyUp: {
            bool down = event.type == Type::KeyDown;
            Post(window, down ? WM_KEYDOWN : WM_KEYUP, VirtualKeyOf(event.key),
                 KeyParam(down, event.repeat));
            break;
        }
        case Type::Resized:
            Post(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(event.size.width, event.size.height));
            win32::InvalidateWindow(window);
            break;
        case Type::Exposed:
            win32::InvalidateWindow(window);
            break;
        case Type::CloseRequested:
            Post(window, WM_CLOSE, 0, 0);
            break;
        case Type::QuitRequested:
            break;
    }
}

void PumpHostEvents() {
    host::Event event;
    while (host::CurrentHost().PollEvent(&event)) QueueHostEvent(event);
}

void NoteKeyMessage(const MSG& msg) {
    BYTE& state = g_keyState[msg.wParam & 0xFF];
    if (msg.message == WM_KEYDOWN) {
        bool repeat = (msg.lParam & (1 << 30)) != 0;
        if (!repeat) state ^= kKeyToggled;
        state |= kKeyDown;
    } else if (msg.message == WM_KEYUP) {
        state &= static_cast<BYTE>(~kKeyDown);
    }
}

bool InRange(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

// Letters give lower case unless Shift is down; other keys give the control characters.
int CharacterOf(WPARAM virtualKey) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        bool shift = (GetKeyState(VK_SHIFT) & kKeyDown) != 0;
        return shift ? static_cast<int>(virtualKey) : static_cast<int>(virtualKey - 'A' + 'a');
    }
    if (virtualKey >= '0' && virtualKey <= '9') return static_cast<int>(virtualKey);
    switch (virtualKey) {
        case VK_BACK:
        case VK_TAB:
        case VK_RETURN:
        case VK_ESCAPE:
        case VK_SPACE:
            return static_cast<int>(virtualKey);
        default:
            return 0;
    }
}

}  // namespace

BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    if (!msg) return FALSE;
    PumpHostEvents();
    std::deque<MSG>& queue = Queue();
    auto it = std::find_if(queue.begin(), queue.end(), [&](const MSG& queued) {
        return (!window || queued.hwnd == window) && InRange(queued.message, first, last);
    });
    if (it != queue.end()) {
        *msg = *it;
        if (remove & PM_REMOVE) {
            queue.erase(it);
            NoteKeyMessage(*msg);
        }
        SEAM_TRACE("PeekMessageA", msg->message);
        return TRUE;
    }
    if (g_quitPosted && !window && InRange(WM_QUIT, first, last)) {
        *msg = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(g_quitCode), 0);
        if (remove & PM_REMOVE) g_quitPosted = false;
        SEAM_TRACE("PeekMessageA", msg->message);
        return TRUE;
    }
    HWND paint = win32::FirstWindowNeedingPaint(window);
    if (paint && InRange(WM_PAINT, first, last)) {
        *msg = MakeMessage(paint, WM_PAINT, 0, 0);  // stays until the window is validated
        SEAM_TRACE("PeekMessageA", msg->message);
        return TRUE;
    }
    SEAM_TRACE("PeekMessageA");  // no message to retrieve: no argument
    host::CurrentHost().Idle();
    return FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    SEAM_TRACE("TranslateMessage", msg->message);
    if (msg->message == WM_KEYUP) return TRUE;
    if (msg->message != WM_KEYDOWN) return FALSE;
    if (int character = CharacterOf(msg->wParam))
        Enqueue(MakeMessage(msg->hwnd, WM_CHAR, static_cast<WPARAM>(character), msg->lParam),
                true);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    SEAM_TRACE("DispatchMessageA", msg->message);
    return win32::SendToProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    SEAM_TRACE("PostQuitMessage", exitCode);
    g_quitPosted = true;
    g_quitCode = exitCode;
}

SHORT GetKeyState(int virtualKey) {
    // Sign-extends the state byte, so a key that is down sets both 0x80 and 0x8000, as in the
    // original.
    return static_cast<SHORT>(static_cast<signed char>(g_keyState[virtualKey & 0xFF]));
}

namespace win32 {

void DropQueuedMessages(HWND window) {
    std::deque<MSG>& queue = Queue();
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [window](const MSG& m) { return m.hwnd == window; }),
                queue.end());
}

void EndProcessMessages() {
    Queue().clear();
    g_quitPosted = false;
    g_quitCode = 0;
    std::fill(std::begin(g_keyState), std::end(g_keyState), 0);
}

}  // namespace win32
