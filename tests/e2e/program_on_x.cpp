// The program on an Xvfb of its own, started through a shell; see program_on_x.h.
#include "program_on_x.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/support/scene.h"

namespace e2e {

namespace {

// The id of nobody, on Debian as elsewhere.
const char kUnprivilegedId[] = "65534";

}  // namespace

std::string Binary() {
    const char* binary = std::getenv("MOUSEPICKING_BINARY");
    // A std::string must not be built from a null pointer, so an unset variable becomes an empty
    // string, which SetUp turns into a failed assertion.
    return binary ? binary : "";
}

void ProgramOnX::SetUp() {
    ASSERT_FALSE(Binary().empty()) << "MOUSEPICKING_BINARY must name the program to test";
    x_ = std::make_unique<XvfbServer>();
    x_->Xdotool({"mousemove", "0", "0"});
}

void ProgramOnX::Start(const std::string& device, const std::string& setup,
                       const std::string& redirections,
                       const std::vector<std::pair<std::string, std::string>>& env, User user) {
    // sh -c takes the argument after the script as $0, so the binary's path needs no escaping
    // inside the script. With exec the shell becomes the program, so the signals sent and the exit
    // status read are the program's own. A setup of "ulimit -n 20 && " gives: ulimit -n 20 && exec
    // "$0". If the limit cannot be set, the program does not start.
    const std::string script = setup + "exec \"$0\" " + redirections;
    Command command{"sh", {"-c", script, Binary()}, env};
    command.env.insert(command.env.end(), {{"DISPLAY", x_->DisplayName()},
                                           {"XDG_RUNTIME_DIR", runtime_.Path()},
                                           {"SDL_VIDEODRIVER", "x11"},
                                           {"MOUSEPICKING_DEVICE", device}});
    if (user == User::Unprivileged) {
        // A copy in a folder anyone may read: the build's may lie in the superuser's home.
        namespace fs = std::filesystem;
        copied_ = std::make_unique<TempDir>();
        const fs::path binary = fs::path(copied_->Path()) / "mousepicking";
        fs::copy_file(Binary(), binary);
        // Another user needs search permission on the folder to run the copy, and write permission
        // on the runtime folder to make files there.
        chmod(copied_->Path().c_str(), 0755);
        chmod(runtime_.Path().c_str(), 0777);
        command.args.back() = binary.string();
        // The whole command becomes: setpriv --reuid=65534 --regid=65534 --clear-groups sh -c
        // script copy. The ids change before the shell runs, so setup runs unprivileged too.
        command.args.insert(command.args.begin(),
                            {std::string("--reuid=") + kUnprivilegedId,
                             std::string("--regid=") + kUnprivilegedId, "--clear-groups", "sh"});
        command.program = "setpriv";
    }
    // On a second Start the new program is launched before the old object is destroyed. End the
    // earlier run first, as FindWindow goes by title alone.
    program_ = std::make_unique<RunningProgram>(command, "mousepicking");
}

std::string ProgramOnX::Diagnostics() {
    std::ostringstream text;
    // A zero timeout asks for the state as it is now, so a program still running does not hold up
    // the report. Start must have come first.
    text << "program " << program_->WaitExit(milliseconds(0)) << "\nits stderr:\n"
         << program_->StderrText();
    return text.str();
}

::testing::AssertionResult ProgramOnX::FindWindow() {
    const auto window = x_->FindViewableWindow(kTitle, kStartTimeout);
    if (!window) return ::testing::AssertionFailure() << "no window shown\n" << Diagnostics();
    // Set only on success; Close sends its request to this window.
    window_ = *window;
    return ::testing::AssertionSuccess();
}

Rect ProgramOnX::SphereA() {
    const Rect box = BoxOf(scene::kSphereA);
    return {kClientArea.x + box.x, kClientArea.y + box.y, box.width, box.height};
}

::testing::AssertionResult ProgramOnX::ShowsTheScene(const std::string& name) {
    const Point sample = kBackgroundSamples[0];
    // Only this step waits: sample 0, client point (580, 20), is screen pixel (680, 120). Sphere
    // A's pixels are then counted once, even after a timeout, so that the message can give both.
    const Rgb edge = x_->WaitForPixel(kClientArea.x + sample.x, kClientArea.y + sample.y,
                                      kBackground, kFrameTimeout);
    const int red = x_->Count(SphereA(), ShownColour(scene::kSphereA.colour));
    if (edge == kBackground && red > 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "background at the edge " << edge << " (want " << kBackground << "), " << red
           << " pixels of sphere A's colour round it; client area saved to "
           << x_->SavePng(x_->Grab(kClientArea), name) << "\n"
           << Diagnostics();
}

int ProgramOnX::TextPixels() {
    // Counted at once with no wait, so call it after the scene has been seen.
    return x_->Count({kClientArea.x, kClientArea.y, scene::kOverlaySize, scene::kOverlaySize},
                     ShownColour(scene::kText));
}

ExitResult ProgramOnX::Close() {
    x_->SendCloseRequest(window_);
    return program_->WaitExit(kExitTimeout);
}

}  // namespace e2e
