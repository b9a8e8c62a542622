// Command-line tools run to their end for the checks of the installed program: what they
// printed, and how they ended.
#pragma once

#include <string>

#include "tests/e2e/x_session.h"

namespace installed {

struct ToolRun {
    e2e::ExitResult exit;
    std::string output;
    std::string errors;
    bool Succeeded() const { return exit == e2e::ExitedWith(0); }
};

// Runs the tool with standard input from /dev/null; its output stays under e2e::OutputDir().
// A tool still running after the timeout is stopped.
ToolRun RunTool(const e2e::Command& command,
                e2e::milliseconds timeout = e2e::milliseconds(120000));

// The command line and what it gave, for a failure message.
std::string Describe(const e2e::Command& command, const ToolRun& run);

// The text between the first `before` in the text and the next `after`; empty when either is
// missing.
std::string Between(const std::string& text, const std::string& before, const std::string& after);

// A setting CTest gives these tests in their environment; throws when it is missing.
std::string Setting(const char* name);

}  // namespace installed
