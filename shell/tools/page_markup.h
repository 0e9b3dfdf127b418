#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell::tools {

// A page prepared for the content store: its text with the nonce placeholders in place, and the
// hash sources of its inline scripts in document order.
struct PreparedPage {
  std::string text;
  std::vector<std::string> script_hashes;
};

// Thrown when a page cannot be stored safely (it already holds a placeholder or a nonce of its own).
struct PageError {
  std::string message;
};

// Line ends as LF: the webview's HTML parser turns CR LF and lone CR into LF before it hashes a
// script, so the stored text and its hashes must use LF too.
std::string normalize_line_ends(std::string_view text);

// Puts the style nonce placeholder on every inline <style> element and the script nonce placeholder on
// every <script> whose src begins with "http", and hashes every inline <script>. Throws PageError.
PreparedPage prepare_page(std::string_view text);

// "'sha256-" + standard Base64 (with padding) of the SHA-256 digest of `bytes` + "'".
std::string sha256_source(std::string_view bytes);

}  // namespace shell::tools
