/*
 * Tests two helpers from the local-scheme module: window_origin_of, which reduces a URL to the
 * origin string a window reports, and resolve_page_url, which turns bare page paths into URLs on
 * the local custom scheme. Both tests are tables of input and expected output, and SCOPED_TRACE
 * tags any failing row with its input.
 */
#include <gtest/gtest.h>

#include "pages/local_scheme.h"

namespace shell::pages {
namespace {

TEST(WindowOrigin, FollowsTheFirstUrl) {
  const struct {
    const char* url;
    const char* want;
  } cases[] = {
      {"data:text/html,<p>hi</p>", "null"},
      {"DATA:text/plain,x", "null"},
      {"kestrova://localhost/splashscreen.html", "kestrova://localhost"},
      {"kestrova://localhost/error.html?retry=1", "kestrova://localhost"},
      {"https://app.kestrova.ai", "https://app.kestrova.ai"},
      {"https://app.kestrova.ai/c/42?x=1#y", "https://app.kestrova.ai"},
      {"HTTPS://App.Kestrova.AI/", "https://app.kestrova.ai"},
      {"http://localhost:8080/x", "http://localhost:8080"},
      {"https://user:pw@app.kestrova.ai:8443/", "https://app.kestrova.ai:8443"},
      {"https://app.kestrova.ai?q", "https://app.kestrova.ai"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
      {"https:///nohost", "null"},
      {"https://host:port/", "null"},
      {"about:blank", "null"},
      {"file:///etc/passwd", "null"},
      {"error.html", "null"},
      {"", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(window_origin_of(c.url), c.want);
  }
}

// Relative paths, with or without a leading slash, are placed under the local origin with any
// query kept. Inputs that already carry a scheme come back unchanged.
TEST(WindowOrigin, ResolvesLocalPagesAgainstTheLocalScheme) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"error.html", "kestrova://localhost/error.html"},
      {"/error.html", "kestrova://localhost/error.html"},
      {"assets/logo.png", "kestrova://localhost/assets/logo.png"},
      {"error.html?retry=1", "kestrova://localhost/error.html?retry=1"},
      {"https://app.kestrova.ai", "https://app.kestrova.ai"},
      {"kestrova://localhost/loading.html", "kestrova://localhost/loading.html"},
      {"data:text/html,x", "data:text/html,x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(resolve_page_url(c.in), c.want);
  }
}

}  // namespace
}  // namespace shell::pages
