/*
 * Tests ContentStore against small hand-built stores and the compiled fixture store. lookup
 * returns the Brotli-decoded text of an exactly matching key, or nullopt when the key is absent or
 * its bytes are not one complete stream. hashes puts the every-page list before a page's own list,
 * and returns nullopt for keys that have no list. The fixture pages are checked for nonce
 * placeholders in their tags and for stored script hashes that equal fresh SHA-256 hashes of their
 * inline script text, computed here with OpenSSL independently of the store.
 */
#include "pages/content_store.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "pages/nonce_placeholders.h"
#include "pages/store_fixture.h"

namespace shell::pages {
namespace {

using testing::brotli;

// Builds a CSP hash source as 'sha256-<base64>'. A 32-byte SHA-256 digest encodes to 44 base64
// characters, so the result is 8 + 44 + 1 = 53 characters long, the length the fixture check
// expects.
std::string openssl_hash_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  // 64 bytes hold the 44 encoded characters plus the NUL that EVP_EncodeBlock writes after them.
  unsigned char base64[64];
  const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(size));
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<size_t>(length)) + "'";
}

TEST(ContentStore, LookupDecompressesOrReportsMissing) {
  const std::string page = "<!DOCTYPE html><p>hello</p>";
  // A complete stream followed by one extra byte must be rejected, not decoded up to the stream's
  // end.
  std::string trailing = brotli(page) + "x";
  std::string truncated = brotli(page + std::string(4000, 'z') + "tail");
  // Halving a complete stream leaves it unfinished, so decoding runs out of input before the
  // stream ends.
  truncated.resize(truncated.size() / 2);
  const ContentStore store({{"/page.html", brotli(page)},
                            {"/empty.txt", brotli("")},
                            {"/garbage", "not brotli at all"},
                            {"/trailing", trailing},
                            {"/truncated", truncated},
                            {"/nothing", ""}},
                           {}, {});

  EXPECT_EQ(store.lookup("/page.html"), page);
  // A stored stream of empty text decodes to "" and is not treated as missing, unlike "/nothing",
  // which holds zero bytes and is no stream at all.
  EXPECT_EQ(store.lookup("/empty.txt"), "");
  // Keys match exactly: a leading slash is not added and case is not folded.
  for (const char* key :
       {"/garbage", "/trailing", "/truncated", "/nothing", "/absent", "page.html", "/PAGE.html"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(store.lookup(key), std::nullopt);
  }
}

TEST(ContentStore, HashesPutEveryPageListFirst) {
  const HashSource every{HashKind::Style, "'sha256-every'"};
  const HashSource own1{HashKind::Script, "'sha256-one'"};
  const HashSource own2{HashKind::Script, "'sha256-two'"};
  // The third argument is the every-page list, and it applies to each page that has its own list.
  const ContentStore store({}, {{"/a.html", {own1, own2}}, {"/empty.html", {}}}, {every});

  // Every-page sources come first, then the page's own sources in their stored order.
  EXPECT_EQ(store.hashes("/a.html"), (std::vector<HashSource>{every, own1, own2}));
  EXPECT_EQ(store.hashes("/empty.html"), std::vector<HashSource>{every});
  // A key with no hash list yields nullopt, not the every-page list on its own.
  EXPECT_EQ(store.hashes("/assets/brand.css"), std::nullopt);
}

// The packed fixture pages: every inline <style> carries the style placeholder, only the script with
// an http source carries the script placeholder, and the stored hashes are those of the inline scripts
// as they stand in the stored text.
TEST(ContentStore, PackedPagesCarryPlaceholdersAndTheirScriptHashes) {
  const ContentStore& store = compiled_content_store();
  const std::string style_nonce = "nonce=\"" + std::string(kStyleNoncePlaceholder) + "\"";
  const std::string script_nonce = "nonce=\"" + std::string(kScriptNoncePlaceholder) + "\"";
  const struct {
    const char* key;
    size_t style_elements;
    bool http_script;
  } pages[] = {{"/error.html", 1, false}, {"/loading.html", 1, false}, {"/splashscreen.html", 2, true}};

  // Matches script tags that have no src attribute, in any case, and captures the body lazily up
  // to the first closing tag.
  const std::regex inline_script("<script(?![^>]*\\ssrc=)[^>]*>([\\s\\S]*?)</script>", std::regex::icase);
  // The whitespace after "<style" means only style tags with attributes are counted, so a bare
  // "<style>" would not match.
  const std::regex style_tag("<style\\s[^>]*>", std::regex::icase);
  for (const auto& page : pages) {
    SCOPED_TRACE(page.key);
    const auto text = store.lookup(page.key);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find('\r'), std::string::npos);

    size_t styles_with_nonce = 0;
    for (auto it = std::sregex_iterator(text->begin(), text->end(), style_tag); it != std::sregex_iterator();
         ++it) {
      EXPECT_NE(it->str().find(style_nonce), std::string::npos) << it->str();
      ++styles_with_nonce;
    }
    EXPECT_EQ(styles_with_nonce, page.style_elements);
    // The script placeholder must be present exactly when the page has a script with an http
    // source.
    EXPECT_EQ(text->find(script_nonce) != std::string::npos, page.http_script);
    // The script loaded from the local assets path must not carry a nonce attribute right after
    // its src.
    EXPECT_EQ(text->find("src=\"/assets/app.js\" nonce"), std::string::npos);

    std::vector<HashSource> want;
    // Only the comment in error.html holds a <script> tag inside "<!--": strip comments first.
    const std::string without_comments = std::regex_replace(*text, std::regex("<!--[\\s\\S]*?-->"), "");
    for (auto it = std::sregex_iterator(without_comments.begin(), without_comments.end(), inline_script);
         it != std::sregex_iterator(); ++it) {
      want.push_back({HashKind::Script, openssl_hash_source((*it)[1].str())});
    }
    EXPECT_EQ(store.hashes(page.key), want);
    // Each expected source is 53 characters long, as worked out at openssl_hash_source.
    for (const auto& hash : want) EXPECT_EQ(hash.source.size(), 53u);
  }
  // A page without inline scripts still has a hash list, and it is empty rather than nullopt.
  EXPECT_EQ(store.hashes("/loading.html"), std::vector<HashSource>{});
}

}  // namespace
}  // namespace shell::pages
