// Loaded with LD_PRELOAD into the program under test: crashes it CRASH_AFTER_MS after it
// started, from a thread of its own, with a fault (CRASH_WITH=fault) or abort (abort). With
// CRASH_HUNG_UP_SOCKET set, it first leaves open a socket whose other end has closed, like a
// D-Bus connection whose bus went away.
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

void* CrashLater(void*) {
    usleep(static_cast<useconds_t>(std::atol(std::getenv("CRASH_AFTER_MS")) * 1000));
    if (std::getenv("CRASH_HUNG_UP_SOCKET")) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) close(ends[1]);
    }
    const char* with = std::getenv("CRASH_WITH");
    if (with && std::strcmp(with, "abort") == 0) std::abort();
    *static_cast<volatile int*>(nullptr) = 0;
    return nullptr;
}

__attribute__((constructor)) void StartCrashing() {
    if (!std::getenv("CRASH_AFTER_MS")) return;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, CrashLater, nullptr) == 0) pthread_detach(thread);
}

}  // namespace
