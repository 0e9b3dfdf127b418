#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages/content_store.h"
#include "pages/nonce.h"

namespace shell::pages {

inline constexpr std::string_view kLocalScheme = "kestrova";
inline constexpr std::string_view kLocalOrigin = "kestrova://localhost";
inline constexpr std::string_view kAssetScheme = "asset";

// The answer to one request of a webview to a shell-owned scheme.
struct LocalResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::string body;
};

// Any thread. The compiled-in store, the configured policy, fresh nonces. Only the URL of the request
// matters; method, headers and body are not examined.
LocalResponse serve_local_request(std::string_view url, std::string_view window_origin);

// Any thread. The same, answered from `store` under `configured_policy`, with nonces from `next_nonce`.
LocalResponse serve_local_request(std::string_view url, std::string_view window_origin,
                                  const ContentStore& store, std::string_view configured_policy,
                                  const NonceSource& next_nonce);

// Any thread. Serves asset://localhost/<percent-encoded absolute path> from inside `resource_dir` only:
// the path, with "..", "." and symbolic links resolved, must name a regular file below that folder.
// Every refusal (outside the folder, missing, not a regular file, unreadable, malformed URL) is the
// same 404 answer, so a page cannot learn which files exist elsewhere on the disk.
LocalResponse serve_asset_request(std::string_view url, const std::filesystem::path& resource_dir,
                                  std::string_view window_origin);

// The window origin of a web view first opened at `first_url`: "null" for data:, kLocalOrigin for the local
// scheme, scheme://host[:port] for http(s) (scheme and host lower-cased, user information dropped, the
// port kept only when the URL names one). Every other URL (about:, file:, blob:, unparsable text) gives
// "null", the opaque origin, which no Access-Control-Allow-Origin check accepts.
std::string window_origin_of(std::string_view first_url);

// "error.html" -> "kestrova://localhost/error.html"; an absolute URL (has a scheme) is returned unchanged.
std::string resolve_page_url(std::string_view url_or_local_path);

}  // namespace shell::pages
