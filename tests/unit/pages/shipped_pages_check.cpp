// Checks of the pages the shell really ships, served from the compiled-in store of the production build.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>
#include <string>
#include <vector>

#include "pages/local_scheme.h"

namespace shell::pages {
namespace {

// Returns an empty string for an absent header.
std::string header(const LocalResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

// 4 * ((32 + 2) / 3) + 1 = 45 bytes hold the 44 base64 characters and the NUL that EVP_EncodeBlock
// writes. The string is then cut to the returned length.
std::string sha256_source(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  std::string base64(4 * ((size + 2) / 3) + 1, '\0');
  base64.resize(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(size)));
  return "'sha256-" + base64 + "'";
}

// The text of every inline script element, as served.
std::vector<std::string> inline_scripts(const std::string& page) {
  // Matches only the exact tag "<script>" with no attributes, so scripts that have a src attribute
  // are left out.
  static const std::regex script(R"(<script>([\s\S]*?)</script>)");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), script); it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[1].str());
  }
  return found;
}

std::string script_src(const std::string& policy) {
  // Finds script-src at the start of the policy or after "; ", and captures its sources up to the
  // next ';'.
  static const std::regex directive(R"((?:^|; )script-src ([^;]*))");
  std::smatch match;
  return std::regex_search(policy, match, directive) ? match[1].str() : "";
}

TEST(ShippedPages, EachPageCarriesExactlyTheHashesOfItsOwnInlineScripts) {
  const struct {
    std::string_view page;
    std::size_t scripts;
  } cases[] = {{"splashscreen.html", 1}, {"error.html", 1}, {"loading.html", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const LocalResponse response =
        serve_local_request("kestrova://localhost/" + std::string(c.page), kLocalOrigin);
    ASSERT_EQ(response.status, 200);
    const std::vector<std::string> scripts = inline_scripts(response.body);
    ASSERT_EQ(scripts.size(), c.scripts);
    std::string want = "'self'";
    // script-src must be exactly 'self' followed by one hash per inline script, in page order,
    // with nothing else.
    for (const auto& text : scripts) want += " " + sha256_source(text);
    EXPECT_EQ(script_src(header(response, "Content-Security-Policy")), want);
  }
}

TEST(ShippedPages, NothingIsLoadedFromOutsideTheLocalScheme) {
  // Captures a quoted src or href value in group 1, or a url() target in group 2.
  static const std::regex reference(R"((?:src|href)\s*=\s*"([^"]*)\"|url\(\s*['"]?([^'")]*))");
  for (std::string_view key : {"splashscreen.html", "error.html", "loading.html", "assets/brand.css"}) {
    SCOPED_TRACE(key);
    const LocalResponse response =
        serve_local_request("kestrova://localhost/" + std::string(key), kLocalOrigin);
    ASSERT_EQ(response.status, 200);
    for (auto it = std::sregex_iterator(response.body.begin(), response.body.end(), reference);
         it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
      SCOPED_TRACE(target);
      EXPECT_EQ(target.find(':'), std::string::npos);  // relative: no scheme, so the local scheme's own
      // No leading "//" rules out a scheme-relative reference to another host.
      EXPECT_FALSE(target.starts_with("//"));
    }
  }
}

TEST(ShippedPages, TheProductMarkIsA512SquareRgbaPng) {
  const LocalResponse response = serve_local_request("kestrova://localhost/assets/logo.png", kLocalOrigin);
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(header(response, "Content-Type"), "image/png");
  const std::string& png = response.body;
  // 33 bytes are needed: the 8-byte signature, 4-byte length, 4-byte type, 13 bytes of IHDR data
  // and 4-byte CRC.
  ASSERT_GT(png.size(), 33u);
  // Reads four bytes as a big-endian unsigned value, the byte order PNG uses.
  const auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  // In PNG, the first chunk's type sits at offset 12, followed by width at 16, height at 20, bit
  // depth at 24 and colour type at 25.
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(be32(16), 512u);
  EXPECT_EQ(be32(20), 512u);
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // colour type: RGBA
}

}  // namespace
}  // namespace shell::pages
