// The process start-up: opens the display, runs WinMain and returns its result.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

int RunOnDisplay(int argc, char** argv) {
    std::string error;
    std::unique_ptr<host::Host> display = host::CreateDisplayHost(d3dx8::LoadFontLibrary, &error);
    if (!display) {
        std::fprintf(stderr, "mousepicking: no display can be opened: %s\n", error.c_str());
        return 1;
    }
    host::SetHost(display.get());
    std::string commandLine = CommandLineOf(argc, argv);
    int result = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
    win32::EndProcess();  // windows still open end with the process, before the display goes
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    OpenClosedStandardStreams();
    // A program that has yielded to a browser returns from main to nothing: exit hands its
    // code on there, as returning does here.
    std::exit(RunOnDisplay(argc, argv));
}
