#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include "pages/local_scheme.h"
#include "pages/media_type.h"
#include "pages/percent_decoding.h"

namespace shell::pages {

namespace {

namespace fs = std::filesystem;

// The file an asset URL names, percent-decoded; nothing when the URL is not asset://localhost/...
// or names a path with a NUL byte, which no file can have.
std::optional<fs::path> requested_path(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const std::string prefix = std::string(kAssetScheme) + "://localhost/";
  if (!url.starts_with(prefix)) return std::nullopt;
  const std::string path = percent_decode(url.substr(prefix.size() - 1));
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return fs::path(path);
}

// True when `path` lies strictly below `folder`; both are canonical (absolute, no links, no dots).
bool is_inside(const fs::path& path, const fs::path& folder) {
  const auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end() && path_at != path.end();
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

// Extension first (files on disk carry honest names), then the leading bytes.
std::string asset_media_type(const fs::path& path, std::string_view body) {
  std::string_view type = media_type_of_extension(path.filename().string());
  if (type.empty()) type = sniffed_media_type(body);
  return std::string(type.empty() ? std::string_view("application/octet-stream") : type);
}

LocalResponse refused(std::string_view window_origin) {
  return {404,
          {{"Access-Control-Allow-Origin", std::string(window_origin)}, {"Content-Type", "text/plain"}},
          "not found"};
}

}  // namespace

LocalResponse serve_asset_request(std::string_view url, const fs::path& resource_dir,
                                  std::string_view window_origin) {
  const auto requested = requested_path(url);
  if (!requested || !requested->is_absolute()) return refused(window_origin);

  // canonical() resolves ".", ".." and every symbolic link, so neither a dotted path nor a link that
  // points out of the folder can pass the prefix test below.
  std::error_code error;
  const fs::path folder = fs::canonical(resource_dir, error);
  if (error) return refused(window_origin);
  const fs::path file = fs::canonical(*requested, error);
  if (error || !is_inside(file, folder) || !fs::is_regular_file(file, error)) return refused(window_origin);

  // Open the resolved path, not the requested one: it contains no link that could be swapped now.
  auto body = read_file(file);
  if (!body) return refused(window_origin);
  LocalResponse response;
  response.headers.emplace_back("Access-Control-Allow-Origin", window_origin);
  response.headers.emplace_back("Content-Type", asset_media_type(file, *body));
  response.body = std::move(*body);
  return response;
}

}  // namespace shell::pages
