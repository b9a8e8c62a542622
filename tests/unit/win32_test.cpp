// Window classes, windows, the message queue and the key state, on the headless host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing.h"
#include "win32/win32.h"

namespace {

// Global because a window procedure is a plain function with no fixture to reach. It outlives a
// test, so SetUp empties it.
std::vector<UINT> g_received;

// Records a message before handling it, so messages that the default procedure sends in turn are
// listed after the one that caused them. The exit code 7 is nonzero so that a test can recognise
// it in WM_QUIT.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_received.push_back(message);
    if (message == WM_DESTROY) PostQuitMessage(7);
    return DefWindowProcA(window, message, wParam, lParam);
}

class Win32Test : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Install();
        g_received.clear();
    }
    void TearDown() override { headless::EndProcess(); }

    static WNDCLASSEXA ClassNamed(const char* name) {
        WNDCLASSEXA wc;
        // Zeroes the fields not set below, so that a class has no style, icon, menu or extra
        // bytes.
        std::memset(&wc, 0, sizeof wc);
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = RecordingProc;
        // UnregisterClassA has to be given this same module to find the class again.
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = name;
        return wc;
    }

    // Puts the window at screen (100, 100) with a size of 600 by 600. The coordinate tests below
    // count on that origin, and on the headless window having no frame.
    static HWND CreateMainWindow() {
        WNDCLASSEXA wc = ClassNamed("Test Class");
        RegisterClassExA(&wc);
        return CreateWindowExA(0, "Test Class", "Test", WS_OVERLAPPEDWINDOW, 100, 100, 600, 600,
                               GetDesktopWindow(), nullptr, wc.hInstance, nullptr);
    }

    // Every message the next PeekMessageA calls give, until the queue is found empty.
    static std::vector<UINT> DrainQueue() {
        std::vector<UINT> messages;
        MSG msg;
        // PeekMessageA returns true for WM_QUIT as well, so the loop needs the break below to stop
        // at it. Translating inside the loop queues WM_CHAR, which a later turn then collects, and
        // dispatching also adds to g_received.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            messages.push_back(msg.message);
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            if (msg.message == WM_QUIT) break;
        }
        return messages;
    }
};

TEST_F(Win32Test, ClassRegistrationChecksSizeNameAndUse) {
    WNDCLASSEXA wrongSize = ClassNamed("Sized");
    wrongSize.cbSize = 48;  // the 32-bit structure's size, not this one's
    EXPECT_EQ(RegisterClassExA(&wrongSize), 0);

    WNDCLASSEXA wc = ClassNamed("Only Once");
    EXPECT_NE(RegisterClassExA(&wc), 0);
    // Class names are compared without regard to case, so this is a duplicate, and the lower-case
    // name below still finds the class.
    WNDCLASSEXA sameNameOtherCase = ClassNamed("ONLY ONCE");
    EXPECT_EQ(RegisterClassExA(&sameNameOtherCase), 0);

    HWND window = CreateWindowExA(0, "only once", "x", 0, 0, 0, 10, 10, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(UnregisterClassA("Only Once", wc.hInstance)) << "a window of the class exists";
    // The class can go only after its last window has gone.
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(UnregisterClassA("Only Once", nullptr)) << "another module's class";
    EXPECT_TRUE(UnregisterClassA("Only Once", wc.hInstance));
    EXPECT_FALSE(UnregisterClassA("Only Once", wc.hInstance)) << "already gone";
    // Neither the refused registrations nor the removed class may leave an entry behind.
    EXPECT_EQ(headless::Live().windowClasses, 0);
}

TEST_F(Win32Test, CreateWindowRunsTheProcedureAndRefusesBadArguments) {
    HWND window = CreateMainWindow();
    ASSERT_NE(window, nullptr);
    // Both messages are sent straight to the procedure during CreateWindowExA; nothing has been
    // taken from the queue yet.
    EXPECT_EQ(g_received, (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    EXPECT_FALSE(headless::MainWindow()->visible()) << "created hidden";

    EXPECT_EQ(CreateWindowExA(0, "No Such Class", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    // Keeps the value of a handle that is about to die. The class is still registered, so the
    // refusal below is owed to the parent alone.
    HWND deadParent = window;
    DestroyWindow(window);
    EXPECT_EQ(CreateWindowExA(0, "Test Class", "x", 0, 0, 0, 10, 10, deadParent, nullptr, nullptr,
                              nullptr),
              nullptr);
}

TEST_F(Win32Test, ShowAndUpdatePaintOnceThroughTheProcedure) {
    HWND window = CreateMainWindow();
    g_received.clear();
    // ShowWindow returns whether the window was visible before, not whether the call worked.
    EXPECT_FALSE(ShowWindow(window, SW_SHOWDEFAULT)) << "was hidden";
    EXPECT_TRUE(headless::MainWindow()->visible());
    // UpdateWindow sends WM_PAINT directly instead of queueing it. The default procedure then
    // validates the window, without which the drain below would find another WM_PAINT.
    EXPECT_TRUE(UpdateWindow(window));
    EXPECT_EQ(g_received, (std::vector<UINT>{WM_SHOWWINDOW, WM_SIZE, WM_PAINT}));
    EXPECT_TRUE(DrainQueue().empty()) << "the default procedure validated the window";
}

TEST_F(Win32Test, DeadHandlesAreRefused) {
    HWND window = CreateMainWindow();
    DestroyWindow(window);
    // Starts with recognisable values, so that the last two checks can tell if a refused call
    // wrote to its output.
    RECT rect{1, 2, 3, 4};
    POINT point{5, 6};
    EXPECT_FALSE(ShowWindow(window, SW_SHOW));
    EXPECT_FALSE(UpdateWindow(window));
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_FALSE(GetClientRect(window, &rect));
    EXPECT_FALSE(ScreenToClient(window, &point));
    EXPECT_EQ(DefWindowProcA(window, WM_CLOSE, 0, 0), 0);
    // A value that no create call returned must be refused just like the handle of a destroyed
    // window.
    HWND neverMade = reinterpret_cast<HWND>(uintptr_t(0x1234));
    EXPECT_FALSE(GetClientRect(neverMade, &rect));
    EXPECT_EQ(rect.left, 1) << "nothing written through a refused call";
    EXPECT_EQ(point.x, 5);
}

TEST_F(Win32Test, CloseDestroysTheWindowWhichPostsQuitLast) {
    HWND window = CreateMainWindow();
    ShowWindow(window, SW_SHOW);
    // Paints now, so that no WM_PAINT is left over when the close request is read.
    UpdateWindow(window);
    g_received.clear();
    headless::RequestClose();
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_CLOSE));
    DispatchMessageA(&msg);
    // A single dispatch yields all three: the default procedure answers WM_CLOSE by destroying the
    // window, which sends the other two before it returns.
    EXPECT_EQ(g_received, (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(headless::Live().windows, 0);

    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    // RecordingProc posted this code while it handled WM_DESTROY.
    EXPECT_EQ(msg.wParam, 7u) << "the code given to PostQuitMessage";
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "WM_QUIT comes once";
}

TEST_F(Win32Test, OneMessagePerCallInOrderAndQuitOnlyWhenNothingElseIsPending) {
    HWND window = CreateMainWindow();
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    // Posted before any input yet expected last, as WM_QUIT is given only once the queue holds
    // nothing else.
    PostQuitMessage(0);
    headless::PressKey(host::Key::A);
    headless::MoveCursor(103, 104);
    headless::ReleaseKey(host::Key::A);
    headless::MoveCursor(50, 50);  // outside the window: no message for it
    // WM_CHAR comes from TranslateMessage in DrainQueue and is taken ahead of the mouse move,
    // although that was already queued when the key was translated.
    EXPECT_EQ(DrainQueue(),
              (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_MOUSEMOVE, WM_KEYUP, WM_QUIT}));
}

TEST_F(Win32Test, MouseMovesCarryClientCoordinates) {
    CreateMainWindow();
    // With the window's origin at (100, 100) this is client (3, 604), below the last row 599, so
    // it gives no message and the next move is the first one found.
    headless::MoveCursor(103, 704);
    headless::MoveCursor(699, 100);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_MOUSEMOVE));
    // Screen 699 less the origin 100 is 599, the last column inside the window.
    EXPECT_EQ(LOWORD(msg.lParam), 599);
    EXPECT_EQ(HIWORD(msg.lParam), 0);
    EXPECT_EQ(msg.pt.x, 699) << "the cursor's screen position when the message was queued";
}

TEST_F(Win32Test, PeekWithoutRemoveLeavesTheMessage) {
    CreateMainWindow();
    headless::PressKey(host::Key::Escape);
    MSG msg;
    // Looking without removing must not count as retrieving, so the key state checked next stays
    // up.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(GetKeyState(VK_ESCAPE) & 0x80, 0) << "not retrieved yet";
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(VK_ESCAPE));
}

TEST_F(Win32Test, KeyStateFollowsRetrievedKeyMessagesOnly) {
    CreateMainWindow();
    headless::PressKey(host::Key::Escape);
    // The whole value is zero, so the toggle bit is clear too and the press below can be seen to
    // set it.
    EXPECT_EQ(GetKeyState(VK_ESCAPE), 0) << "queued but not retrieved";

    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    SHORT down = GetKeyState(VK_ESCAPE);
    EXPECT_NE(down & 0x80, 0) << "the down bit of the state byte";
    // A state byte of 0x81, down and toggled, becomes 0xFF81 as a SHORT, so the masks 0x80 and
    // 0x8000 both find the key down.
    EXPECT_NE(down & 0x8000, 0) << "and the sign bit, as the byte is sign-extended";
    EXPECT_EQ(down & 0x01, 1) << "toggled by the press";

    headless::ReleaseKey(host::Key::Escape);
    // The state belongs to the last key message taken from the queue, not to the key as it is now,
    // so it stays down until the next PeekMessageA.
    EXPECT_NE(GetKeyState(VK_ESCAPE) & 0x80, 0) << "the key-up is still queued";
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetKeyState(VK_ESCAPE) & 0x80, 0);
}

TEST_F(Win32Test, EachHostKeyArrivesAsItsVirtualKey) {
    CreateMainWindow();
    using host::Key;
    const struct {
        Key key;
        WPARAM virtualKey;
    } cases[] = {
        {Key::A, 'A'}, {Key::Z, 'Z'}, {Key::Digit0, '0'}, {Key::Digit9, '9'},
        {Key::F1, VK_F1}, {Key::F12, VK_F1 + 11}, {Key::Escape, VK_ESCAPE},
        {Key::Return, VK_RETURN}, {Key::Backspace, VK_BACK}, {Key::Tab, VK_TAB},
        {Key::Space, VK_SPACE}, {Key::Left, VK_LEFT}, {Key::Right, VK_RIGHT}, {Key::Up, VK_UP},
        {Key::Down, VK_DOWN}, {Key::Shift, VK_SHIFT}, {Key::Control, VK_CONTROL},
        {Key::Alt, VK_MENU},
    };
    // The keys are never released here, but none is listed twice, so each press is a first one.
    for (const auto& c : cases) {
        headless::PressKey(c.key);
        MSG msg;
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << static_cast<int>(c.key);
        // Alt too is expected as a plain WM_KEYDOWN.
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
        EXPECT_EQ(msg.wParam, c.virtualKey) << "host key " << static_cast<int>(c.key);
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) continue;  // its WM_CHAR, if any
    }
}

TEST_F(Win32Test, TranslateMessageGivesCharactersForCharacterKeysOnly) {
    CreateMainWindow();
    struct Case {
        host::Key key;
        std::vector<UINT> messages;
        WPARAM character;
    };
    // Q gives a lower-case 'q' because Shift is not held, while the virtual key itself is the
    // capital letter. Escape has a control character, 0x1B, and an arrow key has none.
    const Case cases[] = {
        {host::Key::Escape, {WM_KEYDOWN, WM_CHAR}, 0x1B},
        {host::Key::Q, {WM_KEYDOWN, WM_CHAR}, 'q'},
        {host::Key::Left, {WM_KEYDOWN}, 0},
    };
    for (const Case& c : cases) {
        headless::PressKey(c.key);
        std::vector<UINT> messages;
        // Stays 0 when no WM_CHAR arrives, which is what the Left case expects.
        WPARAM character = 0;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            messages.push_back(msg.message);
            if (msg.message == WM_CHAR) character = msg.wParam;
            // Queues the character for the next turn of the loop. Translating the WM_CHAR itself
            // adds nothing, so the loop ends.
            TranslateMessage(&msg);
        }
        EXPECT_EQ(messages, c.messages) << "key " << static_cast<int>(c.key);
        EXPECT_EQ(character, c.character) << "key " << static_cast<int>(c.key);
    }
}

TEST_F(Win32Test, CursorAndClientCoordinates) {
    HWND window = CreateMainWindow();
    RECT client;
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(client.right, 600) << "no frame headless: the client area is the outer size";
    EXPECT_EQ(client.bottom, 600);

    struct Case {
        POINT screen, client;
    };
    // The client point is the screen point less (100, 100). Points outside the window are not
    // clamped: (10, 2000) becomes (-90, 1900).
    const Case cases[] = {{{150, 130}, {50, 30}}, {{10, 2000}, {-90, 1900}}, {{100, 100}, {0, 0}}};
    for (const Case& c : cases) {
        headless::MoveCursor(c.screen.x, c.screen.y);
        POINT p;
        ASSERT_TRUE(GetCursorPos(&p));
        EXPECT_EQ(p.x, c.screen.x);
        EXPECT_EQ(p.y, c.screen.y);
        ASSERT_TRUE(ScreenToClient(window, &p));
        EXPECT_EQ(p.x, c.client.x);
        EXPECT_EQ(p.y, c.client.y);
    }
}

TEST_F(Win32Test, TickCountIsTheClockWrappedToThirtyTwoBits) {
    headless::SetTickCount(41);
    EXPECT_EQ(GetTickCount(), 41u);
    // One full turn of 32 bits plus 5 leaves 5.
    headless::SetTickCount((uint64_t(1) << 32) + 5);
    EXPECT_EQ(GetTickCount(), 5u);
}

TEST_F(Win32Test, ModuleHandleNamesOnlyTheProcess) {
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
    // Asking twice must give the same handle, since classes are matched by their module.
    EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));
    EXPECT_EQ(GetModuleHandleA("other.dll"), nullptr);
}

TEST_F(Win32Test, WsprintfFormatsAndStopsAt1024Characters) {
    char text[200];
    // The result counts characters without the terminator: 20 of fixed text, leading space
    // included, and 2 digits.
    EXPECT_EQ(wsprintfA(text, " Frames Per Second: %d", 60), 22);
    EXPECT_STREQ(text, " Frames Per Second: 60");

    std::string longArgument(2000, 'x');
    // Filled with a marker to show how far the write goes. The 2000 characters are cut to 1024,
    // the terminator lands at index 1024, and index 1025 must keep its '#'.
    std::vector<char> big(3000, '#');
    EXPECT_EQ(wsprintfA(big.data(), "%s", longArgument.c_str()), 1024);
    EXPECT_EQ(std::strlen(big.data()), 1024u);
    EXPECT_EQ(big[1025], '#') << "nothing written past the terminator";
}

}  // namespace
