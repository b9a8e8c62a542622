// Loaded with LD_PRELOAD into the program under test: appends to the file SETENV_REPORT_LOG
// the name of every environment variable set or unset while the process runs more than one
// thread. Changing the environment is safe only while no other thread may read it.
#include <dirent.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Threads() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    int count = 0;
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}

void ReportIfThreaded(const char* name) {
    const char* log = std::getenv("SETENV_REPORT_LOG");
    if (!log || Threads() <= 1) return;
    if (FILE* out = std::fopen(log, "a")) {
        std::fprintf(out, "%s\n", name);
        std::fclose(out);
    }
}

template <class Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite) {
    static const auto next = Next<int (*)(const char*, const char*, int)>("setenv");
    ReportIfThreaded(name);
    return next(name, value, overwrite);
}

extern "C" int unsetenv(const char* name) {
    static const auto next = Next<int (*)(const char*)>("unsetenv");
    ReportIfThreaded(name);
    return next(name);
}

extern "C" int putenv(char* assignment) {
    static const auto next = Next<int (*)(char*)>("putenv");
    ReportIfThreaded(assignment);
    return next(assignment);
}
