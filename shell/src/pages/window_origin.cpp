/*
 * Works out the origin a window gets from the first URL it opens, and turns a bare local path into
 * a URL on the local origin. Local-scheme URLs get the local origin, http and https ones their
 * scheme, lower-cased host and any port, and every other or malformed URL gets the opaque origin
 * "null".
 */
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "pages/local_scheme.h"

namespace shell::pages {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The scheme of an absolute URL (letters, digits, "+", "-", "." after a leading letter, then ":"),
// lower-cased; nothing when the text has none.
std::optional<std::string> scheme_of(std::string_view url) {
  const size_t colon = url.find(':');
  // A leading colon, or no colon at all, means no scheme, so the text counts as relative.
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return std::nullopt;
  const bool well_formed = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
  if (!well_formed) return std::nullopt;
  return lower(scheme);
}

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "scheme://host[:port]" of an http(s) URL; "null" when it has no usable host.
std::string http_origin(std::string_view url, const std::string& scheme) {
  std::string_view rest = url.substr(scheme.size() + 1);
  if (!rest.starts_with("//")) return "null";
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {  // an IPv6 literal keeps its brackets
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return "null";
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return "null";
    if (!after.empty()) port = after.substr(1);
  } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || !all_digits(port)) return "null";
  std::string origin = scheme + "://" + lower(host);
  if (!port.empty()) origin += ":" + std::string(port);
  return origin;
}

}  // namespace

std::string window_origin_of(std::string_view first_url) {
  const auto scheme = scheme_of(first_url);
  if (!scheme) return "null";
  if (*scheme == kLocalScheme) return std::string(kLocalOrigin);
  if (*scheme == "http" || *scheme == "https") return http_origin(first_url, *scheme);
  return "null";  // data: and every other scheme: an opaque origin
}

std::string resolve_page_url(std::string_view url_or_local_path) {
  // Any text with a well-formed scheme is already a URL and comes back unchanged.
  if (scheme_of(url_or_local_path)) return std::string(url_or_local_path);
  std::string url(kLocalOrigin);
  // A path such as "index.html" gains the "/" it lacks, and "/index.html" is appended as it is.
  if (!url_or_local_path.starts_with('/')) url += '/';
  url += url_or_local_path;
  return url;
}

}  // namespace shell::pages
