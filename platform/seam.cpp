// State behind the test seam.
#include "seam.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

namespace seam {

LiveObjects g_live;
std::vector<DeviceTaken> g_devicesTaken;
int g_glErrors = 0;
uint64_t g_windowSystemPumps = 0;
SoftDrawn g_softDrawn;
GlSent g_glSent;
Faults g_faults;
bool g_tracing = false;
Trace g_trace;

namespace {

// Line breaks written as \n, so that a call prints on one line.
std::string OnOneLine(const std::string& text) {
    std::string line;
    for (char c : text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
    return line;
}

}  // namespace

bool operator==(const Call& a, const Call& b) {
    return a.name == b.name && a.args == b.args && a.text == b.text;
}

bool operator!=(const Call& a, const Call& b) { return !(a == b); }

std::ostream& operator<<(std::ostream& out, const Call& call) {
    out << call.name << "(";
    // Empty until an argument has been printed, so a call with text alone prints as name("text"),
    // with no leading comma.
    const char* separator = "";
    for (double arg : call.args) {
        char text[32];
        // NaN differs from itself and infinity exceeds the limit, so both take this branch and
        // never reach the integer cast, which is undefined for them.
        if (arg != std::floor(arg) || std::fabs(arg) > 4294967295.0) {
            // Six significant digits: calls that compare unequal can still print alike.
            std::snprintf(text, sizeof text, "%g", arg);
        } else {
            const long long integer = static_cast<long long>(arg);
            // Large values read as flags or packed colours: 65535 prints as 65535, 65536 as
            // 0x10000. Negative ones stay decimal.
            std::snprintf(text, sizeof text, integer >= 0x10000 ? "0x%llx" : "%lld", integer);
        }
        out << separator << text;
        separator = ", ";
    }
    if (!call.text.empty()) out << separator << '"' << OnOneLine(call.text) << '"';
    return out << ")";
}

}  // namespace seam
