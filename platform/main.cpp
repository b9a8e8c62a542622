// The process start-up: opens the display, runs WinMain and returns its result.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "d3dx8/glyph_cache.h"
#include "host/display_host.h"
#include "win32/win32.h"
#include "win32/win32_internal.h"

namespace {

// A launcher may start us with standard input, output or error closed. The display connection
// would then take the free number, and a message written to standard error would go into it:
// open the null device in their place before anything else is opened. Each open takes the
// lowest free number, which is the closed one since those below it are open by then.
void OpenClosedStandardStreams() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) == -1 && errno == EBADF)
            open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
}

// WinMain receives the command line without the program's name, as the original gives it.
std::string CommandLineOf(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

// Fontconfig's parsing, while the display opens. Out of memory there, the first font tries again.
void LoadFontsMeanwhile() noexcept {
    try {
        d3dx8::LoadFontLibrary();
    } catch (const std::bad_alloc&) {
    }
}

int RunOnDisplay(int argc, char** argv) {
    std::string error;
    std::unique_ptr<host::Host> display = host::CreateDisplayHost(LoadFontsMeanwhile, &error);
    if (!display) {
        std::fprintf(stderr, "mousepicking: %s\n", error.c_str());
        return 1;
    }
    host::SetHost(display.get());
    // Windows still open end with the process, before the display goes, however WinMain ends.
    struct EndWindows {
        ~EndWindows() { win32::EndProcess(); }
    } endWindows;
    std::string commandLine = CommandLineOf(argc, argv);
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}

}  // namespace

int main(int argc, char** argv) {
    OpenClosedStandardStreams();
    // What the program makes every frame does without its memory for that frame; anything
    // else it cannot make ends it here.
    int result = 1;
    try {
        result = RunOnDisplay(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("mousepicking: not enough memory\n", stderr);
    }
    // A program that has yielded to a browser returns from main to nothing: exit hands its
    // code on there, as returning does here.
    std::exit(result);
}
