// Whether the descriptor limit (ulimit -n) leaves the program room for the files and
// connections it opens. Short of it, libraries fail one by one, each in its own way: a window
// with no title, no fonts, no display at all.
#pragma once

#include <string>

namespace host {

// Empty when the limit leaves room; otherwise why it does not. Before anything is opened.
std::string DescriptorShortfall();

}  // namespace host
