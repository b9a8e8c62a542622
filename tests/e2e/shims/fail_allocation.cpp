// Loaded with LD_PRELOAD into the program under test: fails one allocation, as a machine out
// of memory would. FAIL_ALLOCATION_NTH picks the one that fails, counting the allocations
// (malloc, calloc, realloc, new) made from FAIL_ALLOCATION_AFTER_MS after the program started;
// with FAIL_ALLOCATION_NEW_ONLY, only those made through new. FAIL_ALLOCATION_LOG names a file
// that is told when and where it failed.
#include <execinfo.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* memory, size_t size);

namespace {

long g_nth = 0;  // 0: none fails
long g_afterMs = 0;
bool g_newOnly = false;
int g_log = -1;
timespec g_start{};
std::atomic<long> g_counted{0};
std::atomic<bool> g_armed{false};

long MillisecondsSinceStart() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - g_start.tv_sec) * 1000 + (now.tv_nsec - g_start.tv_nsec) / 1000000;
}

// Writes nothing that allocates: the failure, then the calls that led to it.
void Tell(size_t size) {
    if (g_log < 0) return;
    char line[128];
    const int length = std::snprintf(line, sizeof line,
                                     "failed allocation %ld, of %zu bytes, %ld ms after start\n",
                                     g_nth, size, MillisecondsSinceStart());
    (void)!write(g_log, line, static_cast<size_t>(length));
    void* frames[48];
    backtrace_symbols_fd(frames, backtrace(frames, 48), g_log);
}

bool Fails(size_t size, bool throughNew) {
    if (!g_armed.load(std::memory_order_relaxed) || (g_newOnly && !throughNew)) return false;
    if (MillisecondsSinceStart() < g_afterMs || ++g_counted != g_nth) return false;
    Tell(size);
    errno = ENOMEM;
    return true;
}

__attribute__((constructor)) void Arm() {
    const char* nth = std::getenv("FAIL_ALLOCATION_NTH");
    if (!nth) return;
    g_nth = std::atol(nth);
    const char* after = std::getenv("FAIL_ALLOCATION_AFTER_MS");
    g_afterMs = after ? std::atol(after) : 0;
    g_newOnly = std::getenv("FAIL_ALLOCATION_NEW_ONLY") != nullptr;
    if (const char* log = std::getenv("FAIL_ALLOCATION_LOG"))
        g_log = open(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    void* first[1];
    backtrace(first, 1);  // loads what backtrace needs now, not inside a failing allocation
    clock_gettime(CLOCK_MONOTONIC, &g_start);
    g_armed = true;
}

}  // namespace

extern "C" void* malloc(size_t size) { return Fails(size, false) ? nullptr : __libc_malloc(size); }

extern "C" void* calloc(size_t count, size_t size) {
    return Fails(count * size, false) ? nullptr : __libc_calloc(count, size);
}

extern "C" void* realloc(void* memory, size_t size) {
    return Fails(size, false) ? nullptr : __libc_realloc(memory, size);
}

void* operator new(size_t size) {
    if (Fails(size, true)) throw std::bad_alloc();
    return __libc_malloc(size ? size : 1);
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
