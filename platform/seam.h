// What the test seam reads and sets inside the layer: counts of live platform objects, faults
// to inject, and a trace of the calls the program makes. Production code never sets faults or
// turns the trace on; both cost one test of a flag when off.
#pragma once

#include <string>
#include <vector>

namespace seam {

struct LiveObjects {
    int windows = 0;
    int windowClasses = 0;
    int direct3d = 0;
    int devices = 0;
    int vertexBuffers = 0;
    int indexBuffers = 0;
    int fonts = 0;
};

struct Faults {
    bool refuseDevice = false;
    bool refuseVertexBuffer = false;
    bool refuseIndexBuffer = false;
    bool refuseLock = false;
    bool noFontFace = false;
    bool noOpenGl = false;  // as on a machine where no OpenGL context can be had
};

// A device back end as it was created: the MOUSEPICKING_DEVICE setting then, and the device
// taken, so that a test can tell which device it really ran on.
struct DeviceTaken {
    std::string requested;  // empty when the setting was not set
    std::string taken;      // "opengl" or "software"
};

extern LiveObjects g_live;
extern std::vector<DeviceTaken> g_devicesTaken;  // one entry per device the process made
extern int g_glErrors;  // errors OpenGL reported through its debug output
extern Faults g_faults;
extern bool g_tracing;
extern std::vector<std::string> g_trace;

// Appends one formatted line to the trace; callers test g_tracing first.
void AppendTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace seam

#define SEAM_TRACE(...)                                 \
    do {                                                \
        if (seam::g_tracing) seam::AppendTrace(__VA_ARGS__); \
    } while (0)
