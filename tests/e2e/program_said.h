// What the program says on standard error, as the end-to-end tests read it: its own lines
// only, and the one it ends with when it loses its display.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

inline constexpr char kConnectionLost[] = "mousepicking: the display connection was lost";
inline constexpr char kNoDisplay[] = "mousepicking: no display can be opened";

// The program's first line when MOUSEPICKING_DEVICE names the device: the device taken and its
// back buffer, the size of the client area it opens with.
inline std::string DeviceSetLine(const std::string& device) {
    return "3D device: " + device + " (set by MOUSEPICKING_DEVICE), back buffer 600 x 600";
}

inline bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

inline std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Its lines, without those the OpenGL device adds (when the setting named it) on where it
// draws its frames.
inline std::vector<std::string> LinesButWhereFramesGo(const std::string& text) {
    std::vector<std::string> lines = LinesOf(text);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& line) {
                                   return StartsWith(line, "3D device: frames drawn");
                               }),
                lines.end());
    return lines;
}

// Every line on standard error is one of the program's own: none from a library's default
// handler, an uncaught exception or the C library's abort.
inline ::testing::AssertionResult OnlyOurLines(const std::string& errors) {
    for (const std::string& line : LinesOf(errors)) {
        if (!StartsWith(line, "mousepicking: ") && !StartsWith(line, "3D device"))
            return ::testing::AssertionFailure() << "a line not of ours: \"" << line << "\" in\n"
                                                 << errors;
    }
    return ::testing::AssertionSuccess();
}

// Only lines of ours, the last saying the connection was lost. A display lost at a set time
// after the start may be lost before the program reached it; then the last line may say that
// it could not be opened.
inline ::testing::AssertionResult SaidTheConnectionWasLost(const std::string& errors,
                                                           bool mayNotHaveConnected) {
    if (::testing::AssertionResult ours = OnlyOurLines(errors); !ours) return ours;
    const std::vector<std::string> lines = LinesOf(errors);
    if (lines.empty()) return ::testing::AssertionFailure() << "nothing said";
    const std::string& last = lines.back();
    if (last == kConnectionLost || (mayNotHaveConnected && StartsWith(last, kNoDisplay)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "it ends with \"" << last << "\":\n" << errors;
}

}  // namespace e2e
