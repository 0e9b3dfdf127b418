#include "service/navigation_policy.h"

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "framework/url_opener_facility.h"

namespace shell::service {
namespace {

// URLs as the engine hands them over: WHATWG-canonical, so http(s) hosts are lower case and in their
// ASCII form, while user information and a trailing dot are kept.
TEST(NavigationPolicy, KeepsOnlyTheServiceHostlessUrlsAndLocalPagesInTheWindow) {
  const struct {
    std::string_view url;
    Verdict want;
  } cases[] = {
      {"https://app.kestrova.test/", Verdict::Stay},
      {"https://app.kestrova.test/c/42?q=1#top", Verdict::Stay},
      {"https://kestrova.test/", Verdict::Stay},
      {"https://kestrova.test:8443/x", Verdict::Stay},
      {"https://a.b.app.kestrova.test/", Verdict::Stay},        // deeper subdomains
      {"http://app.kestrova.test/", Verdict::Stay},             // the scheme is not examined
      {"https://xn--bcher-kva.kestrova.test/", Verdict::Stay},  // an internationalised service host
      {"https://evil.test%2F@kestrova.test/", Verdict::Stay},   // only user information before the host
      {"https://evilkestrova.test/", Verdict::HandOff},         // merely ends with the domain's text
      {"https://kestrova.test.evil.test/", Verdict::HandOff},   // the domain as a subdomain elsewhere
      {"https://kestrova.test./", Verdict::HandOff},            // a trailing dot matches neither rule
      {"https://kestrova.test@evil.test/", Verdict::HandOff},   // user information naming the service
      {"https://xn--kestrva-ixa.test/", Verdict::HandOff},      // a look-alike in its ASCII form
      {"https://127.0.0.1/", Verdict::HandOff},
      {"https://[::1]:8443/", Verdict::HandOff},
      {"http://localhost/", Verdict::HandOff},  // the local origin's host, but not its scheme
      {"https://other.example/", Verdict::HandOff},
      {"mailto:someone@example.org", Verdict::Stay},  // no host
      {"tel:+15550100", Verdict::Stay},
      {"about:blank", Verdict::Stay},
      {"data:text/html,hi", Verdict::Stay},
      {"blob:https://evil.test/6f1c", Verdict::Stay},  // the text after "blob:" is no host
      {"file:///etc/passwd", Verdict::Stay},
      {"file://server/share/x", Verdict::Refuse},  // never handed to the desktop
      {"smb://host/share", Verdict::Refuse},
      {"ftp://evil.test/", Verdict::Refuse},
      {"kestrova://localhost/error.html", Verdict::Stay},
      {"kestrova://localhost/", Verdict::Stay},
      {"kestrova://LOCALHOST/error.html", Verdict::Refuse},  // custom-scheme hosts keep their case
      {"kestrova://evil.test/", Verdict::Refuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(judge_navigation(c.url, "kestrova.test"), c.want);
  }
}

TEST(NavigationPolicy, HandsOffOnlyWhatItRefusesWithAnOpenableScheme) {
  const struct {
    std::string_view url;
    bool allowed;
    bool handed_off;
  } cases[] = {
      {"https://app.kestrova.test/next", true, false},
      {"https://other.example/page?x=1", false, true},
      {"http://localhost/", false, true},
      {"smb://host/share", false, false},
      {"file://server/share/x", false, false},
      {"about:blank", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    testing::FakeApp app;
    app.add_facility<framework::UrlOpenerFacility>();
    EXPECT_EQ(guard_navigation(app, c.url), c.allowed);
    EXPECT_EQ(app.launched,
              c.handed_off ? std::vector<std::string>{std::string(c.url)} : std::vector<std::string>{});
  }
}

TEST(NavigationPolicy, ReadsTheHostWithoutUserInformationOrPort) {
  const struct {
    std::string_view url;
    std::string_view host;
  } cases[] = {
      {"https://user:pw@app.kestrova.test:444/x", "app.kestrova.test"},
      {"https://a@b@evil.test/", "evil.test"},
      {"https://[fd00::1]:8080/", "[fd00::1]"},
      {"https://host?x=@evil.test", "host"},
      {"https://host#@evil.test", "host"},
      {"mailto:a@evil.test", ""},
      {"file:///x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url_host(c.url), c.host);
  }
}

TEST(NavigationPolicy, RefusesWithoutAHandOffWhenNoUrlOpenerIsRegistered) {
  testing::FakeApp app;
  EXPECT_FALSE(guard_navigation(app, "https://other.example/"));
  EXPECT_TRUE(app.launched.empty());
}

}  // namespace
}  // namespace shell::service
