#include "pages/local_scheme.h"

#include <array>

#include "pages/media_type.h"
#include "pages/page_policy.h"
#include "pages/percent_decoding.h"
#include "pages/utf8_repair.h"

namespace shell::pages {

namespace {

constexpr std::string_view kNotFoundPrefix = "asset not found: ";

// The path of a local-scheme URL: the text after "kestrova://localhost" up to the first "?" or "#";
// empty for any other URL. The host must end there, so "kestrova://localhost.evil/" has no path.
std::string_view request_path(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  if (!url.starts_with(kLocalOrigin)) return {};
  const std::string_view path = url.substr(kLocalOrigin.size());
  if (!path.empty() && path.front() != '/') return {};
  return path;
}

// The requested name: one trailing "/" dropped, percent-decoded into valid UTF-8, "index.html" when
// nothing is left, else without its one leading "/".
std::string request_name(std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string name = repair_utf8(percent_decode(path));
  if (name.empty()) return "index.html";
  if (name.starts_with('/')) name.erase(0, 1);
  return name;
}

// The store key of a candidate name: segments split at "/" and "\", empty and "." segments dropped,
// ".." kept as it is (so it never climbs to another entry), joined under one leading "/".
std::string store_key(std::string_view candidate) {
  std::string key;
  size_t start = 0;
  while (start <= candidate.size()) {
    size_t end = candidate.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = candidate.size();
    const std::string_view segment = candidate.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

}  // namespace

LocalResponse serve_local_request(std::string_view url, std::string_view window_origin,
                                  const ContentStore& store, std::string_view configured_policy,
                                  const NonceSource& next_nonce) {
  const std::string name = request_name(request_path(url));
  LocalResponse response;
  response.headers.emplace_back("Access-Control-Allow-Origin", window_origin);

  const std::array candidates{name, name + ".html", name + "/index.html", std::string("index.html")};
  std::string key;
  std::optional<std::string> file;
  for (const auto& candidate : candidates) {
    key = store_key(candidate);
    file = store.lookup(key);
    if (file) break;
  }
  if (!file) {
    response.status = 500;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = std::string(kNotFoundPrefix) + name;
    return response;
  }

  std::string policy;
  const bool is_page = key.ends_with(".html");
  if (is_page) {
    ServedPage page = build_page_policy(repair_utf8(*file), key, store, configured_policy, next_nonce);
    response.body = std::move(page.text);
    policy = std::move(page.policy);
  } else {
    response.body = std::move(*file);
  }

  response.headers.emplace_back("Content-Type", media_type_of(name, response.body));
  if (is_page) response.headers.emplace_back("Content-Security-Policy", std::move(policy));
  return response;
}

LocalResponse serve_local_request(std::string_view url, std::string_view window_origin) {
  return serve_local_request(url, window_origin, compiled_content_store(), configured_policy(), secure_nonce);
}

}  // namespace shell::pages
