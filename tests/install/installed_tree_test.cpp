// The program's files as `cmake --install` lays them out under a prefix of their own, each read
// by the tool that desktops and package checks read it with: desktop-file-validate,
// appstreamcli, man and groff.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/install/app_files.h"
#include "tests/install/tool.h"

namespace {

namespace fs = std::filesystem;
using installed::Describe;
using installed::kAppId;
using installed::RunTool;
using installed::Setting;
using installed::ToolRun;

const std::string kDesktopEntry = std::string("share/applications/") + kAppId + ".desktop";
const std::string kMetainfo = std::string("share/metainfo/") + kAppId + ".metainfo.xml";
const std::string kManualPage = "share/man/man6/mousepicking.6.gz";
const std::string kChangelog = "share/doc/mousepicking/changelog.gz";

// Paths below the prefix, with their permission bits.
using FileModes = std::map<std::string, unsigned>;

FileModes ExpectedFiles() {
    FileModes files = {
        {"bin/mousepicking", 0755},
        {kDesktopEntry, 0644},
        {kMetainfo, 0644},
        {kManualPage, 0644},
        {kChangelog, 0644},
        {"share/doc/mousepicking/copyright", 0644},
        {"share/" + installed::IconSvg(), 0644},
    };
    for (int size : installed::kIconSizes) files["share/" + installed::IconPng(size)] = 0644;
    return files;
}

FileModes FilesUnder(const fs::path& root) {
    FileModes files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory()) continue;
        const auto bits = static_cast<unsigned>(entry.symlink_status().permissions());
        files[fs::relative(entry.path(), root).string()] = bits & 07777;
    }
    return files;
}

std::string Octal(unsigned mode) {
    std::ostringstream text;
    text << std::oct << mode;
    return text.str();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of the file, decompressed when its name ends in .gz.
std::string TextOf(const std::string& path) {
    if (path.size() < 3 || path.compare(path.size() - 3, 3, ".gz") != 0) return ReadFile(path);
    const e2e::Command gunzip{"gzip", {"-dc", path}, {}};
    const ToolRun run = RunTool(gunzip);
    if (!run.Succeeded()) throw std::runtime_error(Describe(gunzip, run));
    return run.output;
}

// The value of a key of the desktop entry's main group, which is its only one.
std::string DesktopValue(const std::string& entry, const std::string& key) {
    return installed::Between("\n" + entry + "\n", "\n" + key + "=", "\n");
}

class InstalledTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = std::make_unique<e2e::TempDir>();
        const e2e::Command install{
            Setting("CMAKE_COMMAND"),
            {"--install", Setting("BUILD_DIR"), "--prefix", prefix_->Path()},
            {}};
        const ToolRun run = RunTool(install);
        if (!run.Succeeded()) failure_ = Describe(install, run);
    }
    static void TearDownTestSuite() { prefix_.reset(); }

    void SetUp() override { ASSERT_TRUE(failure_.empty()) << failure_; }

    static std::string Installed(const std::string& below) { return prefix_->Path() + "/" + below; }

    // Runs the tool, expecting it to succeed, and shows what it said: its warnings, if any.
    static ToolRun Check(const e2e::Command& command) {
        const ToolRun run = RunTool(command);
        EXPECT_TRUE(run.Succeeded()) << Describe(command, run);
        std::cout << command.program << " said:\n" << run.output << run.errors;
        return run;
    }

    static inline std::unique_ptr<e2e::TempDir> prefix_;
    static inline std::string failure_;
};

TEST_F(InstalledTree, HoldsTheProgramsFilesAndNothingElse) {
    const FileModes expected = ExpectedFiles();
    const FileModes found = FilesUnder(prefix_->Path());
    for (const auto& [path, mode] : expected) {
        const auto it = found.find(path);
        if (it == found.end()) {
            ADD_FAILURE() << "not installed: " << path;
        } else {
            EXPECT_EQ(Octal(it->second), Octal(mode)) << path;
        }
    }
    for (const auto& entry : found) {
        EXPECT_EQ(expected.count(entry.first), 1U) << "installed but not expected: " << entry.first;
    }
}

// The entry is valid, starts the program installed beside it, shows the icon installed under
// the application's id and is matched to the window by that id.
TEST_F(InstalledTree, DesktopEntryIsValidAndNamesTheInstalledProgramAndIcon) {
    const ToolRun run = Check({"desktop-file-validate", {Installed(kDesktopEntry)}, {}});
    EXPECT_EQ(run.output.find("error:"), std::string::npos);

    const std::string entry = ReadFile(Installed(kDesktopEntry));
    const std::string exec = DesktopValue(entry, "Exec");
    const std::string program = exec.substr(0, exec.find(' '));
    EXPECT_TRUE(fs::exists(Installed("bin/" + program))) << "Exec=" << exec;
    EXPECT_EQ(DesktopValue(entry, "Icon"), kAppId);
    EXPECT_EQ(DesktopValue(entry, "StartupWMClass"), kAppId);
}

// The tree's check also checks the metadata against the desktop entry it launches.
TEST_F(InstalledTree, MetainfoPassesAppStreamsCheckOfTheTree) {
    Check({"appstreamcli", {"validate-tree", "--no-net", "--explain", prefix_->Path()}, {}});
}

TEST_F(InstalledTree, ManualPageRendersWithoutWarnings) {
    const std::string page = Installed(kManualPage);
    const ToolRun man = Check(
        {"man", {"--warnings", "-l", page}, {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}}});
    EXPECT_EQ(man.errors, "");
    for (const char* heading :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "EXIT STATUS", "SEE ALSO"}) {
        EXPECT_NE(man.output.find(std::string("\n") + heading + "\n"), std::string::npos)
            << heading;
    }
    // The setting and every device it can name.
    EXPECT_NE(man.output.find("MOUSEPICKING_DEVICE"), std::string::npos);
    std::istringstream devices(Setting("MOUSEPICKING_DEVICES"));
    for (std::string device; devices >> device;) {
        EXPECT_NE(man.output.find(device), std::string::npos) << "the device " << device;
    }

    const std::string source = e2e::OutputDir() + "/mousepicking.6";
    std::ofstream(source) << TextOf(page);
    const ToolRun groff = Check({"groff", {"-ww", "-man", "-z", source}, {}});
    EXPECT_EQ(groff.errors, "");
}

// A release changes the version in each of them and in the project.
TEST_F(InstalledTree, ReleaseNotesNameTheProjectsVersion) {
    struct Notes {
        std::string path;
        const char* before;  // the newest release's version, between these
        const char* after;
    };
    const Notes kNotes[] = {
        {kMetainfo, "<release version=\"", "\""},
        {kManualPage, "\"mousepicking ", "\""},  // in its title line
        {kChangelog, "mousepicking (", ")"},
    };
    for (const Notes& notes : kNotes) {
        const std::string text = TextOf(Installed(notes.path));
        EXPECT_EQ(installed::Between(text, notes.before, notes.after), Setting("PROJECT_VERSION"))
            << notes.path;
    }
}

}  // namespace
