#pragma once

#include <string>
#include <string_view>

namespace shell::pages {

// Replaces each "%XY" (two hex digits) by its byte; a "%" not followed by two hex digits stays as it
// is. The result is raw bytes and may not be valid UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace shell::pages
