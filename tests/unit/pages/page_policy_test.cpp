/*
 * Tests policy handling. configured_policy_for produces a five-directive policy text. parse_policy
 * and write_policy split and rejoin policy text by fixed rules. build_page_policy replaces each
 * nonce placeholder in a page with the next counted nonce and adds the matching 'nonce-N' and hash
 * sources to script-src or style-src.
 */
#include "pages/page_policy.h"

#include <string>

#include <gtest/gtest.h>

#include "pages/nonce_placeholders.h"
#include "pages/store_fixture.h"

namespace shell::pages {
namespace {

using testing::CountingNonces;

// A style tag and an http-sourced script tag that carry their placeholders, as packed pages do.
const std::string kStyleTag = "<style nonce=\"" + std::string(kStyleNoncePlaceholder) + "\">";
const std::string kScriptTag =
    "<script src=\"https://x.test/a.js\" nonce=\"" + std::string(kScriptNoncePlaceholder) + "\">";

TEST(PagePolicy, ConfiguredPolicyHasFiveDirectivesInOrder) {
  const std::string policy = configured_policy_for("https://app.kestrova.ai");
  EXPECT_EQ(
      policy,
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https://app.kestrova.ai; "
      "script-src 'self'; connect-src 'self' https://app.kestrova.ai");
  // This executable's policy names the origin it was built for, never a second copy of it.
  EXPECT_EQ(configured_policy(), configured_policy_for("https://app.kestrova.test"));
}

TEST(PagePolicy, ParsesEdgeInputs) {
  const struct {
    const char* text;
    std::vector<Directive> want;
  } cases[] = {
      {"", {}},
      {"  ;  ; ", {}},
      {"default-src 'self';", {{"default-src", {"'self'"}}}},
      {" script-src 'self'\t;\nimg-src", {{"script-src", {"'self'"}}, {"img-src", {}}}},  // trimmed
      {"script-src\t'self'", {{"script-src\t'self'", {}}}},       // only a blank separates words
      {"script-src  'self' ", {{"script-src", {"", "'self'"}}}},  // two blanks: an empty source
      {"script-src 'self'; img-src data:; script-src 'none'",     // the later one replaces it in place
       {{"script-src", {"'none'"}}, {"img-src", {"data:"}}}},
  };
  // Directives split on ';' and are trimmed, and empty ones are dropped. Name and sources split on
  // single spaces only, so a tab stays inside the name and a double space yields an empty source.
  // A repeated name replaces the earlier sources at the earlier position.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_policy(c.text), c.want);
  }
  // Sources are joined by one space each, so an empty source shows as a double space. Directives
  // are joined with "; ", and a directive with no sources is written as its bare name.
  EXPECT_EQ(write_policy({{"a", {"x", "", "y"}}, {"b", {}}}), "a x  y; b");
}

// One build case: the configured policy, the hash list stored for "/p.html", the page text, and
// the expected policy and text.
struct BuildCase {
  const char* label;
  std::string configured;
  std::vector<HashSource> hashes;  // of the page "/p.html"
  std::string text;
  std::string want_policy;
  std::string want_text;
};

TEST(PagePolicy, AddsNoncesAndHashesToTheirDirectives) {
  const HashSource script_hash{HashKind::Script, "'sha256-s'"};
  const HashSource style_hash{HashKind::Style, "'sha256-t'"};
  // A directive that is missing is created with 'self' first. 'self' is added once when absent,
  // and not again when present. Nonces go before hashes. In the third row the script placeholder
  // comes first and becomes 1, and the two style placeholders become 2 and 3.
  const BuildCase cases[] = {
      {"no placeholder, no hash: policy unchanged",
       "default-src 'self'; script-src 'none'",
       {},
       "<p>x</p>",
       "default-src 'self'; script-src 'none'",
       "<p>x</p>"},
      {"missing directives are created",
       "default-src 'self'",
       {script_hash},
       kStyleTag,
       "default-src 'self'; script-src 'self' 'sha256-s'; style-src 'self' 'nonce-1'",
       "<style nonce=\"1\">"},
      {"'self' is added once, before nonces and hashes",
       "script-src https://a.test; style-src 'self' 'unsafe-inline'",
       {script_hash, style_hash},
       kScriptTag + kStyleTag + kStyleTag,
       "script-src https://a.test 'self' 'nonce-1' 'sha256-s'; style-src 'self' 'unsafe-inline' 'nonce-2' "
       "'nonce-3' 'sha256-t'",
       "<script src=\"https://x.test/a.js\" nonce=\"1\"><style nonce=\"2\"><style nonce=\"3\">"},
      {"empty sources and duplicates survive parsing",
       "style-src  'self'; style-src 'self'  x",
       {},
       kStyleTag,
       "style-src 'self'  x 'nonce-1'",
       "<style nonce=\"1\">"},
      {"a placeholder outside a tag is replaced too",
       "",
       {},
       std::string(kStyleNoncePlaceholder) + " " + std::string(kStyleNoncePlaceholder),
       "style-src 'self' 'nonce-1' 'nonce-2'",
       "1 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh store per case, holding only the hash list for "/p.html".
    const ContentStore store({}, {{"/p.html", c.hashes}}, {});
    const ServedPage page = build_page_policy(c.text, "/p.html", store, c.configured, CountingNonces{});
    EXPECT_EQ(page.policy, c.want_policy);
    EXPECT_EQ(page.text, c.want_text);
  }
}

TEST(PagePolicy, HashListOfEveryPageAppliesAndUnlistedPageGetsNone) {
  const ContentStore store({}, {{"/p.html", {{HashKind::Script, "'sha256-own'"}}}},
                           {{HashKind::Script, "'sha256-every'"}});
  const std::string configured = "script-src 'self'";
  EXPECT_EQ(build_page_policy("", "/p.html", store, configured, CountingNonces{}).policy,
            "script-src 'self' 'sha256-every' 'sha256-own'");
  // A page with no list of its own gets the configured policy unchanged, even though an every-page
  // list exists.
  EXPECT_EQ(build_page_policy("", "/other.html", store, configured, CountingNonces{}).policy, configured);
}

}  // namespace
}  // namespace shell::pages
