// The program's files as it installs them: its application id, and the icon's paths below
// the share folder (and below data/ in the sources).
#pragma once

#include <string>

namespace installed {

// The desktop entry's file name without ".desktop", its Icon and StartupWMClass, which the
// window's class on X11 and its app id on Wayland must match.
inline constexpr char kAppId[] = "io.github.mousepicking.MousePicking";

// The sizes of the hicolor theme the icon comes in, beside its scalable SVG.
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

inline std::string IconPng(int size) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    return "icons/hicolor/" + folder + "/apps/" + kAppId + ".png";
}

inline std::string IconSvg() {
    return std::string("icons/hicolor/scalable/apps/") + kAppId + ".svg";
}

}  // namespace installed
