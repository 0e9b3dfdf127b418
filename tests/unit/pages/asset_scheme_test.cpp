/*
 * Checks serve_asset_request against a throwaway tree in the temp folder. tmp/resource is the
 * served root and holds links pointing in and out; tmp/outside and tmp/resource-evil must never be
 * served. The URL carries an absolute file path. Only a path that resolves, after decoding, dots
 * and links, to a regular file under the resolved root gets 200. Everything else gets 404 with
 * "not found". Every answer carries exactly two headers: first the given origin as
 * Access-Control-Allow-Origin, then Content-Type.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "pages/local_scheme.h"

namespace shell::pages {
namespace {

namespace fs = std::filesystem;

// tmp/resource holds the served files; tmp/outside and tmp/resource-evil must stay out of reach.
class AssetScheme : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps parallel runs apart, and remove_all clears what a crashed earlier run left
    // behind.
    root_ = fs::temp_directory_path() / ("kv-asset-test-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(resource() / "sub");
    fs::create_directories(root_ / "outside");
    fs::create_directories(root_ / "resource-evil");
    write(resource() / "inside.txt", "inside");
    write(resource() / "sub" / "page.css", "p{}");
    write(resource() / "two words.txt", "spaced");
    write(resource() / "data.bin", "xyz");
    write(root_ / "outside" / "secret.txt", "secret");
    write(root_ / "resource-evil" / "x.txt", "evil");
    // Link targets are relative to the link's own folder, so "../outside/secret.txt" from resource
    // reaches the file outside.
    fs::create_symlink("../outside/secret.txt", resource() / "link_out");
    fs::create_directory_symlink("../outside", resource() / "dir_out");
    fs::create_symlink("inside.txt", resource() / "link_in");
  }
  void TearDown() override { fs::remove_all(root_); }

  static void write(const fs::path& path, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next step.
    std::ofstream(path, std::ios::binary) << text;
  }
  fs::path resource() const { return root_ / "resource"; }

  // asset://localhost/ and the path encoded the way a page would encode it (every "/" as %2F).
  static std::string url_of(const std::string& path) {
    // Keeps letters, digits and "-_.~" and percent-encodes every other byte in upper-case hex; "/a
    // b" becomes "%2Fa%20b".
    std::string url = "asset://localhost/";
    for (const unsigned char c : path) {
      // The unsigned char keeps isalnum defined for bytes above 127.
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        url += static_cast<char>(c);
      } else {
        char escaped[4];
        // Four bytes fit "%", two hex digits and the terminator.
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        url += escaped;
      }
    }
    return url;
  }

  fs::path root_;
};

TEST_F(AssetScheme, ServesOnlyFilesInsideTheResourceFolder) {
  const std::string r = resource().string();
  const std::string outside = (root_ / "outside").string();
  // The unencoded case shows that the query and fragment are ignored. An escaped "..", in either
  // letter case, still counts as a step out. A trailing "%00", a wrong host or scheme, and an
  // empty URL are all refused.
  const struct {
    std::string url;
    int status;
    const char* body;
  } cases[] = {
      {url_of(r + "/inside.txt"), 200, "inside"},
      {"asset://localhost" + r + "/inside.txt?v=1#top", 200, "inside"},  // not encoded
      {url_of(r + "/sub/page.css"), 200, "p{}"},
      {url_of(r + "/two words.txt"), 200, "spaced"},
      {url_of(r + "/sub/../inside.txt"), 200, "inside"},
      {url_of(r + "/link_in"), 200, "inside"},  // a link that stays inside
      {url_of(r + "/../outside/secret.txt"), 404, "not found"},
      {"asset://localhost" + r + "/%2E%2E/outside/secret.txt", 404, "not found"},
      {"asset://localhost" + r + "/%2e%2e%2foutside%2fsecret.txt", 404, "not found"},
      {url_of(r + "/link_out"), 404, "not found"},  // a link pointing out
      {url_of(r + "/dir_out/secret.txt"), 404, "not found"},
      {url_of(r + "-evil/x.txt"), 404, "not found"},  // the folder's name as a prefix
      {url_of(outside + "/secret.txt"), 404, "not found"},
      {url_of(r), 404, "not found"},  // the folder itself
      {url_of(r + "/sub"), 404, "not found"},
      {url_of(r + "/missing.txt"), 404, "not found"},
      {url_of(r + "/inside.txt") + "%00", 404, "not found"},
      {"asset://localhost/inside.txt", 404, "not found"},  // a relative path means "/inside.txt"
      {"asset://evil.test" + r + "/inside.txt", 404, "not found"},
      {"kestrova://localhost" + r + "/inside.txt", 404, "not found"},
      {"", 404, "not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The third argument is echoed back as the allowed origin.
    const LocalResponse response = serve_asset_request(c.url, resource(), "kestrova://localhost");
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    // ASSERT so that the header indexes read below stay in range.
    ASSERT_EQ(response.headers.size(), 2u);
    EXPECT_EQ(response.headers[0],
              (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "kestrova://localhost"}));
    EXPECT_EQ(response.headers[1].first, "Content-Type");
  }
}

TEST_F(AssetScheme, ResolvesTheResourceFolderItselfAndNamesTypes) {
  // A resource folder given with dots still confines to the folder it resolves to.
  const fs::path dotted = resource() / "sub" / "..";
  // resource/sub/.. resolves to resource, so files under resource are served and outside stays out
  // of reach; the .css file is typed text/css.
  const auto css = serve_asset_request(url_of((resource() / "sub/page.css").string()), dotted, "null");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.headers[1].second, "text/css");
  EXPECT_EQ(serve_asset_request(url_of((root_ / "outside/secret.txt").string()), dotted, "null").status, 404);
  // A link is typed by its target, here inside.txt.
  EXPECT_EQ(serve_asset_request(url_of((resource() / "link_in").string()), dotted, "null").headers[1].second,
            "text/plain");  // the type of the file the link resolves to
  EXPECT_EQ(serve_asset_request(url_of((resource() / "data.bin").string()), dotted, "null").headers[1].second,
            "application/octet-stream");
  // A root that does not exist serves nothing.
  EXPECT_EQ(
      serve_asset_request(url_of((resource() / "inside.txt").string()), root_ / "absent", "null").status,
      404);
}

}  // namespace
}  // namespace shell::pages
