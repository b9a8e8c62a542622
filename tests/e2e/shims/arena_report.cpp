// Loaded with LD_PRELOAD into the program under test: slows every thread that starts another
// by ARENA_REPORT_DELAY_MS, as a busy machine may, and writes to the file ARENA_REPORT_LOG how
// many malloc arenas the process had at its exit.
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// malloc_info lists one <heap nr="..."> per arena.
__attribute__((destructor)) void ReportArenas() {
    const char* log = std::getenv("ARENA_REPORT_LOG");
    if (!log) return;
    char* text = nullptr;
    size_t size = 0;
    FILE* info = open_memstream(&text, &size);
    if (!info) return;
    malloc_info(0, info);
    std::fclose(info);
    int arenas = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++arenas;
    std::free(text);
    if (FILE* out = std::fopen(log, "w")) {
        std::fprintf(out, "%d\n", arenas);
        std::fclose(out);
    }
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    static const auto create = reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
    const int result = create(thread, attributes, start, argument);
    if (const char* delay = std::getenv("ARENA_REPORT_DELAY_MS"))
        usleep(static_cast<useconds_t>(std::atol(delay) * 1000));
    return result;
}
