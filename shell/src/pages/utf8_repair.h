#pragma once

#include <string>
#include <string_view>

namespace shell::pages {

// The bytes as valid UTF-8: every maximal ill-formed subsequence becomes one U+FFFD, the way the
// WHATWG UTF-8 decoder (and so the webview) reads them.
std::string repair_utf8(std::string_view bytes);

}  // namespace shell::pages
