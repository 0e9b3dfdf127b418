#pragma once

#include <string_view>

namespace shell::pages {

// Tokens the packer writes into the stored pages where each response puts a fresh nonce. They occur
// nowhere else in the pages: the packer refuses a page that already contains either of them.
inline constexpr std::string_view kStyleNoncePlaceholder = "KV-STYLE-NONCE-PLACEHOLDER";
inline constexpr std::string_view kScriptNoncePlaceholder = "KV-SCRIPT-NONCE-PLACEHOLDER";

}  // namespace shell::pages
