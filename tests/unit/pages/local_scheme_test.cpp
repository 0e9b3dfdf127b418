/*
 * Drives serve_local_request end to end against the fixture store. It covers URL normalisation and
 * fallback, a fixed header order with the caller's origin first, fresh nonces in each response,
 * and per-page Content-Security-Policy built from a configured policy plus nonces and hashes. The
 * two-argument call uses the built-in store and defaults. The five-argument call takes a store, a
 * configured policy and a nonce source, so a test controls every input. The helpers header,
 * names_of, directive and strip_nonces pull pieces out of a LocalResponse, so policies are
 * compared by directive and not as whole strings.
 */
#include "pages/local_scheme.h"

#include <algorithm>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "pages/page_policy.h"
#include "pages/store_fixture.h"

namespace shell::pages {
namespace {

using testing::brotli;
using testing::CountingNonces;
using Headers = std::vector<std::pair<std::string, std::string>>;

// An owned copy of kLocalOrigin, so it can be concatenated and compared as a std::string.
const std::string kOrigin(kLocalOrigin);

std::string header(const LocalResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<none>";
}

// Keeps the headers' order and count, so a comparison also catches headers that are reordered or
// duplicated.
std::vector<std::string> names_of(const Headers& headers) {
  std::vector<std::string> names;
  for (const auto& [name, value] : headers) names.push_back(name);
  return names;
}

// Returns the first directive with this name, or a default Directive with no sources. parse_policy
// keeps one entry per name, so the first is the only one.
Directive directive(const std::string& policy, std::string_view name) {
  for (auto& d : parse_policy(policy)) {
    if (d.name == name) return d;
  }
  return {};
}

// The fixture store (tests/fixtures/pages/store) served through the production entry point.
TEST(LocalScheme, ServesRequestEdgeCases) {
  // A 500 body is this prefix followed by the asset name the request resolved to.
  const std::string kNotFound = "asset not found: ";
  // The rows show these rules. Query and fragment are dropped, whichever comes first. An
  // extensionless name finds name.html or name/index.html. Encoded slashes and backslashes
  // separate segments, and "." and empty segments vanish. Another scheme, another host or an empty
  // URL resolves to index.html, which this store lacks. ".." is never resolved. A malformed escape
  // stays literal. Decoded bytes that are not UTF-8 appear as replacement characters in the
  // message. Only the rows marked policy get a Content-Security-Policy, so "/notes" is served as
  // text/html without one.
  const struct {
    const char* url;
    int status;
    const char* type;
    bool policy;
    std::string body_starts;  // for a 500: the whole body
  } cases[] = {
      {"kestrova://localhost/error.html?retry=1#top", 200, "text/html", true, "<!DOCTYPE html>"},
      {"kestrova://localhost/error.html#top?retry=1", 200, "text/html", true, "<!DOCTYPE html>"},
      {"kestrova://localhost/error", 200, "text/html", true, "<!DOCTYPE html>"},
      {"kestrova://localhost/guide", 200, "text/html", true, "<!DOCTYPE html>"},  // guide/index.html
      {"kestrova://localhost/guide/", 200, "text/html", true, "<!DOCTYPE html>"},
      {"kestrova://localhost/assets/brand.css", 200, "text/css", false, ":root"},
      {"kestrova://localhost/assets/brand.css/", 200, "text/css", false, ":root"},
      {"kestrova://localhost/assets%2Fbrand.css", 200, "text/css", false, ":root"},
      {"kestrova://localhost/assets%2fbrand.css", 200, "text/css", false, ":root"},
      {"kestrova://localhost/assets\\brand.css", 200, "text/css", false, ":root"},
      {"kestrova://localhost/assets%5Cbrand.css", 200, "text/css", false, ":root"},
      {"kestrova://localhost/./assets/./brand.css", 200, "text/css", false, ":root"},
      {"kestrova://localhost//assets//brand.css", 200, "text/css", false, ":root"},
      {"kestrova://localhost/assets/logo.png", 200, "image/png", false, "\x89PNG\r\n"},
      {"kestrova://localhost/assets/icon.svg", 200, "image/svg+xml", false, "<!--"},  // not sniffed as HTML
      {"kestrova://localhost/notes", 200, "text/html", false, "Plain notes"},         // no known extension
      {"kestrova://localhost/", 500, "text/plain", false, kNotFound + "index.html"},
      {"kestrova://localhost", 500, "text/plain", false, kNotFound + "index.html"},
      {"kestrova://localhost?x=1", 500, "text/plain", false, kNotFound + "index.html"},
      {"", 500, "text/plain", false, kNotFound + "index.html"},
      {"https://app.kestrova.test/error.html", 500, "text/plain", false, kNotFound + "index.html"},
      {"kestrova://localhost.evil.test/error.html", 500, "text/plain", false, kNotFound + "index.html"},
      {"kestrova://localhost/assets/", 500, "text/plain", false, kNotFound + "assets"},
      {"kestrova://localhost/../error.html", 500, "text/plain", false, kNotFound + "../error.html"},
      {"kestrova://localhost/%2E%2E/error.html", 500, "text/plain", false, kNotFound + "../error.html"},
      {"kestrova://localhost/assets/..\\error.html", 500, "text/plain", false,
       kNotFound + "assets/..\\error.html"},
      {"kestrova://localhost/error%", 500, "text/plain", false, kNotFound + "error%"},
      {"kestrova://localhost/error%zz.html", 500, "text/plain", false, kNotFound + "error%zz.html"},
      {"kestrova://localhost/caf%C3%A9", 500, "text/plain", false, kNotFound + "caf\xC3\xA9"},
      {"kestrova://localhost/%FF%C3.html", 500, "text/plain", false,
       kNotFound + "\xEF\xBF\xBD\xEF\xBF\xBD.html"},
      {"kestrova://localhost/%ED%A0%80x", 500, "text/plain", false,  // an encoded surrogate
       kNotFound + "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const LocalResponse response = serve_local_request(c.url, kOrigin);
    EXPECT_EQ(response.status, c.status);
    // Headers come in a fixed order: the origin header, then Content-Type, then the policy when
    // the page has one.
    const std::vector<std::string> want_headers =
        c.policy ? std::vector<std::string>{"Access-Control-Allow-Origin", "Content-Type",
                                            "Content-Security-Policy"}
                 : std::vector<std::string>{"Access-Control-Allow-Origin", "Content-Type"};
    EXPECT_EQ(names_of(response.headers), want_headers);
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), kOrigin);
    EXPECT_EQ(header(response, "Content-Type"), c.type);
    // An error body is compared whole. A page body is compared only by its prefix, because pages
    // are long and their nonces change.
    if (c.status == 500) {
      EXPECT_EQ(response.body, c.body_starts);
    } else {
      EXPECT_TRUE(response.body.starts_with(c.body_starts)) << response.body.substr(0, 40);
    }
  }
}

TEST(LocalScheme, NamesTheWindowOriginItWasGiven) {
  // The origin header echoes whatever origin the caller passes, "null" included, on both paths
  // tried here.
  for (const char* origin : {"null", "https://app.kestrova.test", "kestrova://localhost"}) {
    SCOPED_TRACE(origin);
    EXPECT_EQ(serve_local_request("kestrova://localhost/loading.html", origin).headers.front(),
              (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", origin}));
    EXPECT_EQ(serve_local_request("kestrova://localhost/nothing", origin).headers.front().second, origin);
  }
}

// Every decimal nonce in a response's body and policy replaced by "N", and the nonces in order.
struct WithoutNonces {
  std::string body;
  std::string policy;
  std::vector<std::string> body_nonces;
  std::vector<std::string> policy_nonces;
};

// Matches only decimal digits, so a placeholder that was never replaced survives the masking and
// shows up in the comparison. Static regexes are compiled once across calls.
WithoutNonces strip_nonces(const LocalResponse& response) {
  static const std::regex in_body("nonce=\"(\\d+)\"");
  static const std::regex in_policy("'nonce-(\\d+)'");
  WithoutNonces out;
  const std::string policy = header(response, "Content-Security-Policy");
  for (auto it = std::sregex_iterator(response.body.begin(), response.body.end(), in_body);
       it != std::sregex_iterator(); ++it)
    out.body_nonces.push_back((*it)[1]);
  for (auto it = std::sregex_iterator(policy.begin(), policy.end(), in_policy); it != std::sregex_iterator();
       ++it)
    out.policy_nonces.push_back((*it)[1]);
  out.body = std::regex_replace(response.body, in_body, "nonce=\"N\"");
  out.policy = std::regex_replace(policy, in_policy, "'nonce-N'");
  return out;
}

TEST(LocalScheme, TwoResponsesOfOnePageDifferOnlyInTheirNonces) {
  // The default call draws fresh nonces, so two responses for the same page may differ only where
  // a nonce stands.
  const auto first = strip_nonces(serve_local_request("kestrova://localhost/splashscreen.html", kOrigin));
  const auto second = strip_nonces(serve_local_request("kestrova://localhost/splashscreen.html", kOrigin));
  EXPECT_EQ(first.body, second.body);
  EXPECT_EQ(first.policy, second.policy);
  // Two style elements and one http script: three nonces per response, all fresh.
  ASSERT_EQ(first.body_nonces.size(), 3u);
  ASSERT_EQ(second.body_nonces.size(), 3u);
  // Each nonce appears once in its own response and never in the other.
  for (const auto& nonce : first.body_nonces) {
    EXPECT_EQ(std::count(second.body_nonces.begin(), second.body_nonces.end(), nonce), 0) << nonce;
    EXPECT_EQ(std::count(first.body_nonces.begin(), first.body_nonces.end(), nonce), 1) << nonce;
  }
  // The policy names each body nonce once (the script's first, in "script-src").
  EXPECT_EQ(first.policy_nonces.size(), 3u);
  // The same nonces with the same counts, regardless of order, because the policy lists the
  // script-src nonce before the style-src nonces.
  EXPECT_EQ(std::multiset<std::string>(first.policy_nonces.begin(), first.policy_nonces.end()),
            std::multiset<std::string>(first.body_nonces.begin(), first.body_nonces.end()));
}

// What each fixture page is served with, under the unit tests' configured policy and counted nonces.
TEST(LocalScheme, ServesEachPageWithItsOwnPolicy) {
  // This origin goes into the configured policy, where it appears in img-src and connect-src. It
  // is separate from kOrigin, which the response header echoes.
  const std::string origin = "https://app.kestrova.test";
  const ContentStore& store = compiled_content_store();
  // value() throws for a page without a hash list, which fails the test.
  const auto hashes = [&](const char* key) {
    std::vector<std::string> sources;
    const auto list = store.hashes(key);
    for (const auto& hash : list.value()) sources.push_back(hash.source);
    return sources;
  };
  const auto splash_hashes = hashes("/splashscreen.html");
  ASSERT_EQ(splash_hashes.size(), 2u);
  const auto error_hashes = hashes("/error.html");
  ASSERT_EQ(error_hashes.size(), 1u);

  const struct {
    const char* url;
    std::vector<std::string> script_src;
    std::vector<std::string> style_src;
  } cases[] = {
      // The http script's placeholder is met first, so it gets nonce 1.
      {"kestrova://localhost/splashscreen.html",
       {"'self'", "'nonce-1'", splash_hashes[0], splash_hashes[1]},
       {"'self'", "'unsafe-inline'", "'nonce-2'", "'nonce-3'"}},
      {"kestrova://localhost/error.html",
       {"'self'", error_hashes[0]},
       {"'self'", "'unsafe-inline'", "'nonce-1'"}},
      // A loading-like page: no inline script, so "script-src" stays exactly as configured.
      {"kestrova://localhost/loading.html", {"'self'"}, {"'self'", "'unsafe-inline'", "'nonce-1'"}},
  };
  // Each request gets a fresh CountingNonces, so numbering restarts at 1 and follows the order of
  // placeholders in the text. On the splash page the script placeholder becomes 'nonce-1', after
  // 'self' and before the two hashes, and the two style placeholders become 2 and 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const LocalResponse response =
        serve_local_request(c.url, kOrigin, store, configured_policy_for(origin), CountingNonces{});
    const std::string policy = header(response, "Content-Security-Policy");
    EXPECT_EQ(directive(policy, "script-src").sources, c.script_src);
    EXPECT_EQ(directive(policy, "style-src").sources, c.style_src);
    EXPECT_EQ(directive(policy, "default-src").sources, std::vector<std::string>{"'self'"});
    EXPECT_EQ(directive(policy, "img-src").sources, (std::vector<std::string>{"'self'", "data:", origin}));
    EXPECT_EQ(directive(policy, "connect-src").sources, (std::vector<std::string>{"'self'", origin}));
    // Exactly five directives: the configured policy already has script-src and style-src, so none
    // is added.
    EXPECT_EQ(parse_policy(policy).size(), 5u);
  }
  // Under the default call, the loading page also keeps script-src as configured.
  const LocalResponse loading = serve_local_request("kestrova://localhost/loading.html", kOrigin);
  EXPECT_EQ(directive(header(loading, "Content-Security-Policy"), "script-src").sources,
            std::vector<std::string>{"'self'"});
}

// Invalid bytes in a stored page are served as replacement characters, and the page's policy still
// carries a hash source.
TEST(LocalScheme, ServesInvalidUtf8PageWithReplacementCharacters) {
  const LocalResponse response = serve_local_request("kestrova://localhost/broken_utf8.html", kOrigin);
  EXPECT_EQ(response.status, 200);
  EXPECT_NE(response.body.find("caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ok"), std::string::npos);
  EXPECT_NE(header(response, "Content-Security-Policy").find("'sha256-"), std::string::npos);
}

TEST(LocalScheme, TreatsUndecodableEntryAsMissingAndFallsBackToIndex) {
  // An entry that does not decode counts as missing. With no index.html to fall back to, the
  // response is a 500 naming the requested file.
  const ContentStore broken({{"/error.html", "definitely not brotli"}}, {{"/error.html", {}}}, {});
  const LocalResponse missing = serve_local_request("kestrova://localhost/error.html", kOrigin, broken,
                                                    "default-src 'self'", CountingNonces{});
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "asset not found: error.html");

  // With an index page in the store, any unknown name falls back to it.
  const ContentStore with_index({{"/index.html", brotli("<html><body>home</body></html>")}},
                                {{"/index.html", {}}}, {});
  // With an index page stored, an unknown name serves it. Its empty hash list and its lack of
  // placeholders leave the configured policy unchanged.
  const LocalResponse home = serve_local_request("kestrova://localhost/anything", kOrigin, with_index,
                                                 "default-src 'self'", CountingNonces{});
  EXPECT_EQ(home.status, 200);
  EXPECT_EQ(home.body, "<html><body>home</body></html>");
  EXPECT_EQ(header(home, "Content-Type"), "text/html");
  EXPECT_EQ(header(home, "Content-Security-Policy"), "default-src 'self'");
}

}  // namespace
}  // namespace shell::pages
