// The real program on an Xvfb of its own, started through a shell as a user's would be, with a
// limit or a setting put in place first. For tests of what its surroundings do to it: each
// run must end in a window that shows the scene, or in lines of ours and an exit status;
// never in a signal or a hang.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "program_look.h"
#include "program_said.h"
#include "x_session.h"

namespace e2e {

// MOUSEPICKING_BINARY; empty when unset.
std::string Binary();

// Who the program runs as: the test's user, or an unprivileged one (nobody) that owns no other
// process, so that a limit on the user's processes counts the program's threads alone. Xvfb
// takes local clients of other users.
enum class User { Ours, Unprivileged };

// The program on its own Xvfb, the pointer outside its window so that no sphere is lit.
class ProgramOnX : public ::testing::Test {
protected:
    void SetUp() override;

    // A shell runs `setup` first (limits, settings; each command followed by "&&"), applies
    // the redirections, then becomes the program. `env` is added to its environment.
    void Start(const std::string& device, const std::string& setup = "",
               const std::string& redirections = "",
               const std::vector<std::pair<std::string, std::string>>& env = {},
               User user = User::Ours);

    std::string Diagnostics();
    ::testing::AssertionResult FindWindow();
    // Where sphere A is drawn, on the screen.
    static Rect SphereA();
    // The background at the client area's edge, and sphere A in its own colour.
    ::testing::AssertionResult ShowsTheScene(const std::string& name);
    // Pixels of the overlay's colour in its corner: the text is drawn.
    int TextPixels();
    // Closes the program as the window manager's close button does; returns its exit status.
    ExitResult Close();

    TempDir runtime_;
    std::unique_ptr<XvfbServer> x_;
    std::unique_ptr<RunningProgram> program_;
    Window window_ = 0;

private:
    std::unique_ptr<TempDir> copied_;  // a copy of the program an unprivileged user may run
};

}  // namespace e2e
