// Runs tools for the checks of the installed program; see tool.h.
#include "tests/install/tool.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace installed {

ToolRun RunTool(const e2e::Command& command, e2e::milliseconds timeout) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so "gzip" stays whole while
    // "/a/render-icons.sh" becomes "render-icons.sh".
    const std::string stem = command.program.substr(command.program.rfind('/') + 1);
    e2e::RunningProgram tool(command, stem);
    ToolRun run;
    run.exit = tool.WaitExit(timeout);  // one still running is killed when `tool` goes
    // Read only after the wait, since the tool may still be writing until then.
    run.output = tool.StdoutText();
    run.errors = tool.StderrText();
    return run;
}

std::string Describe(const e2e::Command& command, const ToolRun& run) {
    std::ostringstream text;
    text << command.program;
    for (const std::string& arg : command.args) text << " " << arg;
    text << ": " << run.exit << "\nits output:\n" << run.output << "\nits errors:\n"
         << run.errors;
    return text.str();
}

std::string Between(const std::string& text, const std::string& before, const std::string& after) {
    const size_t start = text.find(before);
    if (start == std::string::npos) return {};
    const size_t from = start + before.size();
    // Searching from past `before` keeps a quote that ends `before` from being taken for `after`:
    // in `version="1.2"`, `version="` and `"` give 1.2.
    const size_t end = text.find(after, from);
    return end == std::string::npos ? std::string() : text.substr(from, end - from);
}

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    // A null pointer must not reach the std::string returned below; a variable set to nothing
    // passes as an empty string.
    if (value == nullptr) throw std::runtime_error(std::string(name) + " must be set");
    return value;
}

}  // namespace installed
