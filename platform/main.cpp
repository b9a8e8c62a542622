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
// would then get that free descriptor, and messages for standard error would go into it. So
// each closed one gets the null device before anything else is opened. open() takes the lowest
// free descriptor, and the lower ones are open by then, so it lands on the closed one.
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

// Parses fontconfig's setup while the display opens. If memory runs out, the first font retries.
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
    // However WinMain ends, the windows it left open end here, before the display closes.
    struct EndWindows {
        ~EndWindows() { win32::EndProcess(); }
    } endWindows;
    std::string commandLine = CommandLineOf(argc, argv);
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}

}  // namespace

int main(int argc, char** argv) {
    OpenClosedStandardStreams();
    // Running out of memory for something made every frame only skips it for that frame.
    // Running out for anything else ends the program here.
    int result = 1;
    try {
        result = RunOnDisplay(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("mousepicking: not enough memory\n", stderr);
    }
    // Once the program has yielded to a browser, a return from main reaches nobody. exit
    // passes the code on there, and here it does what returning does.
    std::exit(result);
}
