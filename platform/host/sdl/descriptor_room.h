// Whether the descriptor limit (ulimit -n) leaves the program room for the files and
// connections it opens. Without that room, libraries fail one by one, each in its own way: a
// window with no title, no fonts, no display at all.
#pragma once

#include <string>

namespace host {

// Empty when the limit leaves room; otherwise the reason. Call it before anything is opened.
std::string DescriptorShortfall();

}  // namespace host
