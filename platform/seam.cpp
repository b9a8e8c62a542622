// State behind the test seam.
#include "seam.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace seam {

LiveObjects g_live;
std::vector<DeviceTaken> g_devicesTaken;
int g_glErrors = 0;
Faults g_faults;
bool g_tracing = false;
std::vector<std::string> g_trace;

void AppendTrace(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_trace.emplace_back(line);
}

}  // namespace seam
