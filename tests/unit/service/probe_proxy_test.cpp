/*
 * Tests proxy_for, which picks a proxy for a scheme and host from environment variables, and
 * no_proxy_covers, which decides whether a no-proxy list exempts a host. Lookups go through an
 * injected EnvLookup, so the tests never read or change the process environment. An empty result
 * means no proxy is used.
 */
#include "service/probe_proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace shell::service {
namespace {

// Builds an EnvLookup from a map. An absent name gives nullopt, while a name set to "" gives an
// empty string, which proxy_for treats as unset and skips.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    if (auto it = vars.find(std::string(name)); it != vars.end()) return it->second;
    return std::nullopt;
  };
}

// The cases fix the precedence. First comes the scheme's own variable, upper case before lower
// case, then ALL_PROXY or all_proxy; HTTP and HTTPS never borrow each other's variable. When
// REQUEST_METHOD is set, both spellings of HTTP_PROXY are ignored for http, but ALL_PROXY and
// HTTPS_PROXY still apply. NO_PROXY, or no_proxy only when NO_PROXY is unset, can then cancel the
// choice for the host. A set NO_PROXY wins even when no_proxy would have matched.
TEST(ProbeProxy, ChoosesTheVariableTheSchemeCallsFor) {
  const struct {
    const char* name;
    std::map<std::string, std::string> vars;
    std::string_view scheme;
    std::string want;
  } cases[] = {
      {"nothing set", {}, "https", ""},
      {"https own variable", {{"HTTPS_PROXY", "http://s:1"}}, "https", "http://s:1"},
      {"https ignores HTTP_PROXY", {{"HTTP_PROXY", "http://h:1"}}, "https", ""},
      {"http own variable", {{"HTTP_PROXY", "http://h:1"}}, "http", "http://h:1"},
      {"http ignores HTTPS_PROXY", {{"HTTPS_PROXY", "http://s:1"}}, "http", ""},
      {"upper case before lower case",
       {{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:1"}},
       "https",
       "http://upper:1"},
      {"lower case alone", {{"https_proxy", "http://lower:1"}}, "https", "http://lower:1"},
      {"empty upper case falls through to lower case",
       {{"HTTPS_PROXY", ""}, {"https_proxy", "http://lower:1"}},
       "https",
       "http://lower:1"},
      {"scheme variable before ALL_PROXY",
       {{"ALL_PROXY", "http://all:1"}, {"HTTPS_PROXY", "http://s:1"}},
       "https",
       "http://s:1"},
      {"lower-case scheme variable before upper-case ALL_PROXY",
       {{"ALL_PROXY", "http://all:1"}, {"https_proxy", "http://s:1"}},
       "https",
       "http://s:1"},
      {"ALL_PROXY for https", {{"ALL_PROXY", "socks5://all:1"}}, "https", "socks5://all:1"},
      {"all_proxy for http", {{"all_proxy", "http://all:1"}}, "http", "http://all:1"},
      {"REQUEST_METHOD drops HTTP_PROXY",
       {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://evil:1"}},
       "http",
       ""},
      {"REQUEST_METHOD drops http_proxy too",
       {{"REQUEST_METHOD", "GET"}, {"http_proxy", "http://evil:1"}},
       "http",
       ""},
      {"REQUEST_METHOD keeps ALL_PROXY for http",
       {{"REQUEST_METHOD", "POST"}, {"HTTP_PROXY", "http://evil:1"}, {"ALL_PROXY", "http://all:1"}},
       "http",
       "http://all:1"},
      {"REQUEST_METHOD keeps HTTPS_PROXY",
       {{"REQUEST_METHOD", "GET"}, {"HTTPS_PROXY", "http://s:1"}},
       "https",
       "http://s:1"},
      {"NO_PROXY covers the host",
       {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "kestrova.test"}},
       "https",
       ""},
      {"no_proxy when NO_PROXY is unset",
       {{"HTTPS_PROXY", "http://s:1"}, {"no_proxy", "kestrova.test"}},
       "https",
       ""},
      {"NO_PROXY before no_proxy",
       {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "other.test"}, {"no_proxy", "kestrova.test"}},
       "https",
       "http://s:1"},
      {"NO_PROXY for another host",
       {{"ALL_PROXY", "http://all:1"}, {"NO_PROXY", "example.org"}},
       "https",
       "http://all:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proxy_for(c.scheme, "app.kestrova.test", env_of(c.vars)), c.want);
  }
}

TEST(ProbeProxy, NoProxyListMatchesNamesAndAddresses) {
  const struct {
    std::string_view list;
    std::string_view host;
    bool covered;
  } cases[] = {
      {"*", "app.kestrova.test", true},
      {"kestrova.test", "kestrova.test", true},
      {"kestrova.test", "app.kestrova.test", true},
      {".kestrova.test", "app.kestrova.test", true},
      {"*.kestrova.test", "app.kestrova.test", true},
      {"kestrova.test", "evil-kestrova.test", false},  // a suffix that is not a whole label
      {"app.kestrova.test", "kestrova.test", false},
      {"KESTROVA.test", "App.Kestrova.TEST.", true},  // case and a trailing dot do not matter
      {"example.org, kestrova.test", "app.kestrova.test", true},
      {"example.org kestrova.test", "app.kestrova.test", true},
      {"example.org,,", "app.kestrova.test", false},
      {"", "app.kestrova.test", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.0/8", "10.20.30.40", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.0/25", "192.168.1.127", true},
      {"192.168.1.0/25", "192.168.1.128", false},
      {"::1", "[::1]", true},
      {"fd00::/8", "[fd00:5a::1]", true},
      {"fd00::/8", "[fe80::1]", false},
      {"10.0.0.0/8", "[::1]", false},  // families never match each other
      {"10.0.0.0/x", "10.0.0.1", false},
      {"127.0.0.1", "localhost", false},  // an address does not cover a name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + std::string(c.host));
    EXPECT_EQ(no_proxy_covers(c.list, c.host), c.covered);
  }
}

}  // namespace
}  // namespace shell::service
