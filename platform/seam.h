// What the test seam reads and sets inside the layer: counts of live platform objects, faults
// to inject, and a trace of the calls the program makes. Production code never sets faults or
// turns the trace on. When off, each costs one check of a flag.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <utility>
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

// Which GPU device nodes the device choice finds.
enum class GpuNodes { AsFound, None, Some };

struct Faults {
    bool refuseDevice = false;
    bool refuseVertexBuffer = false;
    bool refuseIndexBuffer = false;
    bool refuseLock = false;
    bool noFontFace = false;
    bool noOpenGl = false;  // as on a machine where no OpenGL context can be had
    GpuNodes gpuNodes = GpuNodes::AsFound;  // as on a machine with no GPU, or with one
};

// One device back end as it was made: the MOUSEPICKING_DEVICE setting at the time and the
// device it got. A test uses it to tell which device it really ran on.
struct DeviceTaken {
    std::string requested;  // empty when the setting was not set
    std::string taken;      // "opengl" or "software"
};

// Counts of what the OpenGL device has sent to its driver. Tests use them to check that a
// draw sends only what changed since the last one.
struct GlSent {
    int programs = 0;      // programs put in use
    int uniforms = 0;      // uniform values set for strips and text
    int fixedStates = 0;   // fixed-function state set for a strip or for text
    int vertexArrays = 0;  // vertex arrays bound, the strips' or the text's
    int vertexInputs = 0;  // times the strips' vertex array was pointed at other buffers
    int atlasUploads = 0;  // text atlases uploaded
    int flatStrips = 0;    // strips drawn in their one colour, with no interpolation
    int edgeLists = 0;     // wireframes drawn as a list of their edges, each edge once
};

// What the software device did to draw its frames. Counted so tests can see that a frame redraws
// only what it must.
struct SoftDrawn {
    uint64_t verticesTransformed = 0;
    uint64_t linesSetUp = 0;  // of wireframes, each set up to be drawn
    uint64_t coloursCopied = 0;  // vertex colours recorded as given, texture stage 0 passing them
};

// One entry of the trace: a call into the layer, or the end of one of its objects ("Device
// destroyed"). It keeps the name, the numeric arguments in order and the string argument, if
// any. A pointer argument is kept as 1, or 0 when null. A null string is kept as empty.
struct Call {
    Call(std::string callName, std::vector<double> arguments = {}, std::string textArgument = {})
        : name(std::move(callName)), args(std::move(arguments)), text(std::move(textArgument)) {}

    std::string name;
    std::vector<double> args;  // exact for every 32-bit integer and every float
    std::string text;
};
using Trace = std::vector<Call>;

bool operator==(const Call& a, const Call& b);
bool operator!=(const Call& a, const Call& b);
// Prints name(arg, ..., "text") for test failures. Integers from 0x10000 up (colours, flags)
// print in hex.
std::ostream& operator<<(std::ostream& out, const Call& call);

extern LiveObjects g_live;
extern std::vector<DeviceTaken> g_devicesTaken;  // one entry per device the process made
extern int g_glErrors;  // errors OpenGL reported through its debug output
extern uint64_t g_windowSystemPumps;  // times a host asked the window system for its events
extern SoftDrawn g_softDrawn;
extern GlSent g_glSent;
extern Faults g_faults;
extern bool g_tracing;
extern Trace g_trace;

// Puts one argument in its place: a string in `text`, a number or an enumerator at the end of
// `args`. No overload takes a pointer, so a trace point passes whether the pointer was given.
inline void AddArgument(Call* call, const char* text) { call->text = text ? text : ""; }
inline void AddArgument(Call* call, const std::string& text) { call->text = text; }
template <class Number,
          class = std::enable_if_t<std::is_arithmetic_v<Number> || std::is_enum_v<Number>>>
void AddArgument(Call* call, Number value) {
    call->args.push_back(static_cast<double>(value));
}

// Appends one call to the trace; callers test g_tracing first.
template <class... Arguments>
void AppendTrace(std::string name, const Arguments&... arguments) {
    Call call(std::move(name));
    (AddArgument(&call, arguments), ...);
    g_trace.push_back(std::move(call));
}

}  // namespace seam

// SEAM_TRACE("SetTransform", state). The arguments are evaluated only while tracing.
#define SEAM_TRACE(...)                                      \
    do {                                                     \
        if (seam::g_tracing) seam::AppendTrace(__VA_ARGS__); \
    } while (0)
