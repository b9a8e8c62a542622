// The Debian package made from the build: lintian's verdict, its dependencies, and the program
// installed from it by apt-get, started by its path and from its desktop entry on a private
// Xvfb server. The package is removed again at the end, whether the tests passed or not, and
// at the start when a run that was stopped left it behind. Installing needs root: without it,
// or where a mousepicking package is installed already, the tests are skipped.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/program_look.h"
#include "tests/install/app_files.h"
#include "tests/install/tool.h"

namespace {

namespace fs = std::filesystem;
using e2e::kExitTimeout;
using e2e::kFrameTimeout;
using e2e::kStartTimeout;
using e2e::milliseconds;
using installed::Describe;
using installed::RunTool;
using installed::Setting;
using installed::ToolRun;

const char kPackage[] = "mousepicking";
const char kInstalledProgram[] = "/usr/bin/mousepicking";
const std::string kDesktopEntry =
    std::string("/usr/share/applications/") + installed::kAppId + ".desktop";

e2e::Command AptGet(const std::vector<std::string>& args) {
    e2e::Command command{"apt-get", {"-y", "-o", "DPkg::Lock::Timeout=120"}, {}};
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.env = {{"DEBIAN_FRONTEND", "noninteractive"}};
    return command;
}

bool PackageInstalled() {
    const ToolRun run = RunTool({"dpkg-query", {"-W", "-f=${Status}", kPackage}, {}});
    return run.Succeeded() && run.output == "install ok installed";
}

// Set while the package these tests installed may be on the machine.
std::string InstalledMarker() { return Setting("TEST_OUTPUT_DIR") + "/package-installed"; }

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The packages a Depends field names, alternatives included, without their versions:
// "libc6 (>= 2.34), libx11-6" gives libc6 and libx11-6.
std::set<std::string> PackageNames(const std::string& field) {
    std::set<std::string> names;
    std::istringstream items(field);
    for (std::string item; std::getline(items, item, ',');) {
        std::istringstream alternatives(item);
        for (std::string alternative; std::getline(alternatives, alternative, '|');) {
            const std::string named = Trimmed(alternative);
            names.insert(named.substr(0, named.find_first_of(" (")));
        }
    }
    return names;
}

// The libraries the program names (readelf's NEEDED entries, not their own libraries, which
// ldd lists too), each with the path it is loaded from.
std::map<std::string, std::string> LinkedLibraries(const std::string& program) {
    const ToolRun dynamic = RunTool({"readelf", {"--dynamic", program}, {}});
    const ToolRun linked = RunTool({"ldd", {program}, {}});
    if (!dynamic.Succeeded() || !linked.Succeeded())
        throw std::runtime_error(dynamic.errors + linked.errors);
    std::map<std::string, std::string> paths;  // "libSDL2-2.0.so.0 => /lib/.../libSDL2-2.0.so.0"
    std::istringstream lddLines(linked.output);
    for (std::string line; std::getline(lddLines, line);) {
        std::istringstream words(line);
        std::string name, arrow, path;
        if (words >> name >> arrow >> path && arrow == "=>") paths[name] = path;
    }
    std::map<std::string, std::string> libraries;
    std::istringstream entries(dynamic.output);
    for (std::string line; std::getline(entries, line);) {
        // " 0x0000000000000001 (NEEDED)             Shared library: [libSDL2-2.0.so.0]"
        if (line.find("(NEEDED)") == std::string::npos) continue;
        const std::string name = installed::Between(line, "[", "]");
        libraries[name] = paths[name];
    }
    return libraries;
}

// The package that installed the file. It is looked up by its folder and name only, as dpkg
// may know it below /lib where the loader found it below /usr/lib, or the other way round.
std::string OwningPackage(const std::string& path) {
    const fs::path file(path);
    const std::string folderAndName =
        (file.parent_path().filename() / file.filename()).string();
    const ToolRun owner = RunTool({"dpkg-query", {"-S", "*/" + folderAndName}, {}});
    // "libsdl2-2.0-0:amd64: /usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0"
    const std::string line = owner.output.substr(0, owner.output.find('\n'));
    return owner.Succeeded() ? line.substr(0, line.find_first_of(":,")) : "no package";
}

// Where the program's window shows on the server, once it has drawn its first frame.
struct ShownWindow {
    Window window = 0;
    e2e::Rect client;
};

// SDL may replace its first window before drawing, so the window is trusted once its clear
// colour shows.
::testing::AssertionResult WaitForWindow(e2e::XvfbServer& x, ShownWindow* shown) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto window = x.FindViewableWindow(e2e::kTitle, kStartTimeout);
        if (!window) return ::testing::AssertionFailure() << "no window named " << e2e::kTitle;
        shown->window = *window;
        shown->client = x.ClientRect(*window);
        const e2e::Point sample = e2e::kBackgroundSamples[0];
        const int sx = shown->client.x + sample.x, sy = shown->client.y + sample.y;
        if (x.WaitForPixel(sx, sy, e2e::kBackground, kFrameTimeout) == e2e::kBackground)
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the window shows no frame";
}

// The process that says it owns the window.
pid_t WindowPid(e2e::XvfbServer& x, Window window) {
    const auto pid = x.ReadProperty(window, "_NET_WM_PID");
    if (!pid || pid->type != "CARDINAL" || pid->values.size() != 1) return -1;
    return static_cast<pid_t>(pid->values[0]);
}

// A process that is not this one's child has ended once it is gone or a zombie.
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string number, name, state;
    return !(stat >> number >> name >> state) || state == "Z";
}

// Kills a process that is not this one's child, should it still run when the test ends.
struct KilledAtEnd {
    pid_t pid;
    ~KilledAtEnd() {
        if (!Ended(pid)) kill(pid, SIGKILL);
    }
};

class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) {
            skip_ = "installing the package needs root (the tests run as root in CI)";
            return;
        }
        if (PackageInstalled()) {
            if (!fs::exists(InstalledMarker())) {
                skip_ = "a mousepicking package is installed on this machine already, and these "
                        "tests install and remove their own";
                return;
            }
            Remove();
        }
        failure_ = Build();
        if (!failure_.empty()) return;
        std::ofstream(InstalledMarker()) << deb_ << "\n";
        const e2e::Command install = AptGet({"install", "--no-install-recommends", deb_});
        const ToolRun run = RunTool(install);
        if (!run.Succeeded()) failure_ = Describe(install, run);
    }

    static void TearDownTestSuite() {
        if (fs::exists(InstalledMarker())) Remove();
    }

    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        ASSERT_TRUE(failure_.empty()) << failure_;
    }

    // Makes the package with CPack in the suite's output folder. Returns why it could not, or
    // an empty string.
    static std::string Build() {
        const std::string folder = e2e::OutputDir();
        const auto packagesIn = [&] {
            std::vector<std::string> found;
            for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("mousepicking_", 0) == 0 && entry.path().extension() == ".deb")
                    found.push_back(entry.path().string());
            }
            return found;
        };
        for (const std::string& old : packagesIn()) fs::remove(old);
        const e2e::Command cpack{Setting("CPACK_COMMAND"),
                                 {"-G", "DEB", "--config",
                                  Setting("BUILD_DIR") + "/CPackConfig.cmake", "-B", folder},
                                 {}};
        const ToolRun run = RunTool(cpack);
        if (!run.Succeeded()) return Describe(cpack, run);
        const std::vector<std::string> made = packagesIn();
        if (made.size() != 1) return "not one package in " + folder + ":\n" + run.output;
        deb_ = made.front();
        return "";
    }

    static void Remove() {
        const e2e::Command purge = AptGet({"purge", kPackage});
        const ToolRun run = RunTool(purge);
        EXPECT_TRUE(run.Succeeded()) << Describe(purge, run);
        EXPECT_FALSE(PackageInstalled());
        EXPECT_FALSE(fs::exists(kInstalledProgram)) << "left behind after removal";
        if (run.Succeeded()) fs::remove(InstalledMarker());
    }

    static inline std::string skip_;
    static inline std::string failure_;
    static inline std::string deb_;
};

TEST_F(DebianPackage, LintianFindsNoErrors) {
    const e2e::Command lintian{"lintian", {"--info", "--pedantic", deb_}, {}};
    const ToolRun run = RunTool(lintian);
    EXPECT_TRUE(run.Succeeded()) << Describe(lintian, run);
    EXPECT_EQ(run.output.find("\nE: "), std::string::npos) << run.output;
    std::cout << "lintian said:\n" << run.output;
}

// Each library the program links comes from a package it depends on, as dpkg-shlibdeps found.
TEST_F(DebianPackage, DependsOnThePackageOfEachLibraryItLinks) {
    const ToolRun depends = RunTool({"dpkg-query", {"-W", "-f=${Depends}", kPackage}, {}});
    const std::set<std::string> dependedOn = PackageNames(depends.output);
    const std::map<std::string, std::string> libraries = LinkedLibraries(kInstalledProgram);
    EXPECT_FALSE(libraries.empty());
    for (const auto& [name, path] : libraries) {
        const std::string package = OwningPackage(path);
        EXPECT_EQ(dependedOn.count(package), 1U)
            << name << " comes from " << package << ", not in Depends: " << depends.output;
    }
}

TEST_F(DebianPackage, InstalledProgramPicksTheSphereUnderThePointerAndQuitsOnEscape) {
    e2e::XvfbServer x;
    e2e::TempDir runtimeDir;
    x.Xdotool({"mousemove", "0", "0"});
    const e2e::Command command = e2e::ProgramOn(x, runtimeDir.Path(), "");
    ASSERT_EQ(command.program, kInstalledProgram);
    e2e::RunningProgram program(command, "mousepicking");
    ShownWindow shown;
    ASSERT_TRUE(WaitForWindow(x, &shown)) << program.Report();

    const e2e::Point centre = e2e::CentreOf(scene::kSphereB);
    const e2e::Rect box = e2e::BoxOf(scene::kSphereB);
    const e2e::Rect onScreen{shown.client.x + box.x, shown.client.y + box.y, box.width,
                             box.height};
    x.Xdotool({"mousemove", std::to_string(shown.client.x + centre.x),
               std::to_string(shown.client.y + centre.y)});
    EXPECT_TRUE(x.WaitForColour(onScreen, e2e::kHovered, true, kFrameTimeout))
        << "the sphere under the pointer is not yellow; screen saved to "
        << x.SavePng(x.Grab(shown.client), "client-area") << "\n"
        << program.Report();

    x.Xdotool({"windowfocus", "--sync", std::to_string(shown.window)});
    x.Xdotool({"keydown", "Escape"});
    EXPECT_EQ(program.WaitExit(kExitTimeout), e2e::ExitedWith(0)) << program.Report();
    x.Xdotool({"keyup", "Escape"});
}

// As a desktop's menu starts it: gio reads the entry and runs its Exec line.
TEST_F(DebianPackage, DesktopEntryOpensTheInstalledProgramsWindow) {
    e2e::XvfbServer x;
    e2e::TempDir runtimeDir;
    const e2e::Command launch{"gio",
                              {"launch", kDesktopEntry},
                              {{"DISPLAY", x.DisplayName()},
                               {"XDG_RUNTIME_DIR", runtimeDir.Path()},
                               {"SDL_VIDEODRIVER", "x11"},
                               {"LP_NUM_THREADS", "2"}}};
    const ToolRun run = RunTool(launch);
    ASSERT_TRUE(run.Succeeded()) << Describe(launch, run);
    ShownWindow shown;
    ASSERT_TRUE(WaitForWindow(x, &shown));
    const pid_t pid = WindowPid(x, shown.window);
    ASSERT_GT(pid, 0) << "the window names no process";
    const KilledAtEnd killed{pid};  // gio started it, and only the close request ends it
    std::error_code error;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error), kInstalledProgram);

    x.SendCloseRequest(shown.window);
    const auto deadline = std::chrono::steady_clock::now() + kExitTimeout;
    while (!Ended(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(10));
    EXPECT_TRUE(Ended(pid)) << "the program did not end on the close request";
}

}  // namespace
