// The connectivity probe against the bed's fixture service: real name resolution, TLS with the test
// CA, redirects, proxies and deadlines. Runs inside the bed (see tests/e2e/bed/enter.py).
#include "service/probe.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bed_service.h"
#include "config/build_settings.h"

namespace shell::service {
namespace {

using Clock = std::chrono::steady_clock;
using Env = std::map<std::string, std::string>;
using integration::BedService;

constexpr std::string_view kDeadProxy = "http://127.0.0.1:9";  // nothing listens there: refused at once
constexpr int kProxyA = 3128;
constexpr int kProxyB = 3129;
constexpr std::string_view kProxyAUrl = "http://127.0.0.1:3128";
constexpr std::string_view kProxyBUrl = "http://127.0.0.1:3129";
// "/" redirects to the service's plain-http port, which answers 200.
constexpr std::string_view kToHttp = R"({"rules": {"HEAD /": "redirect-to:http://app.kestrova.test/plain"}})";

EnvLookup env_of(Env vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    if (auto it = vars.find(std::string(name)); it != vars.end()) return it->second;
    return std::nullopt;
  };
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Probe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!BedService::available()) GTEST_SKIP() << "needs the bed: run through ctest";
    service_ = std::make_unique<BedService>();
    service_->scenario("ok");
    service_->clear();
  }
  void TearDown() override {
    if (service_) service_->scenario("ok");
  }

  // The bed's origin and the test CA, as the e2e build embeds them.
  static ProbeTarget target(Env env = {}, std::string_view origin = config::build_settings().app_origin) {
    return {origin, config::build_settings().probe_ca_bundle, env_of(std::move(env)), PROBE_TIMEOUT};
  }

  bool probe(std::string_view scenario, Env env = {}) {
    service_->scenario(scenario);
    service_->clear();
    return probe_origin(target(std::move(env)));
  }

  // "METHOD target" of every request the proxy on `port` received.
  std::vector<std::string> proxied(int port) const {
    std::vector<std::string> out;
    for (const auto& record : service_->log("proxy")) {
      if (record["port"] == port)
        out.push_back(record["method"].get<std::string>() + " " + record["target"].get<std::string>());
    }
    return out;
  }

  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const auto& record : service_->log()) {
      out.push_back(record["scheme"].get<std::string>() + " " + record["method"].get<std::string>() + " " +
                    record["path"].get<std::string>());
    }
    return out;
  }

  std::unique_ptr<BedService> service_;
};

TEST_F(Probe, SendsOneBareHeadOverHttp11) {
  // The build's own entry point: origin, embedded roots and the process environment (no proxies in the bed).
  ASSERT_TRUE(probe_connectivity());
  const auto log = service_->log();
  ASSERT_EQ(log.size(), 1u) << log.dump(1);
  const auto& request = log[0];
  EXPECT_EQ(request["method"], "HEAD");
  EXPECT_EQ(request["path"], "/");
  EXPECT_EQ(request["version"], "HTTP/1.1");
  EXPECT_EQ(request["headers"],
            nlohmann::json::parse(R"([["Host", "app.kestrova.test"], ["Accept", "*/*"]])"));
  EXPECT_EQ(request["alpn_offered"], nlohmann::json::parse(R"(["http/1.1"])"));
  EXPECT_EQ(request["sni"], "app.kestrova.test");
}

TEST_F(Probe, AnswersFromTheFinalStatus) {
  const struct {
    std::string_view scenario;
    bool reachable;
  } cases[] = {
      {"ok", true},
      {"redirect:1", true},  // 301 to another page of the service, which answers 200
      {"404", true},
      {"401", true},
      {"403", true},
      {"302", true},  // a redirect without a Location is a final answer
      {"499", true},
      {"500", false},
      {"502", false},
      {"503", false},
      {"504", false},
      {"redirect:10", true},
      {"redirect:11", false},
      {kToHttp, true},                                  // followed to http
      {"redirect-to:ftp://app.kestrova.test/", false},  // never followed to anything else
      {"redirect-to:file:///etc/hosts", false},
      {R"({"rules": {"HEAD /": "redirect-to:/next", "HEAD /next": "status:503"}})", false},
      {"close", false},  // connection closed without an answer
      {"tls:foreign", false},
      {"tls:wrongname", false},
      {"tls:expired", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    EXPECT_EQ(probe(c.scenario), c.reachable);
  }
}

TEST_F(Probe, FollowsEachRedirectOnce) {
  ASSERT_TRUE(probe("redirect:10"));
  EXPECT_EQ(requests().size(), 11u);  // "/" and ten hops
  ASSERT_FALSE(probe("redirect:11"));
  EXPECT_EQ(requests().size(), 11u);  // the eleventh redirect is never requested
  ASSERT_TRUE(probe(kToHttp));
  EXPECT_EQ(requests(), (std::vector<std::string>{"https HEAD /", "http HEAD /plain"}));
}

TEST_F(Probe, TrustsOnlyTheBuiltInRoots) {
  // The bed plants the system-only CA in the system certificate folder: a client with libcurl's
  // defaults trusts it, which shows the planted CA is in effect ...
  service_->scenario("tls:sysonly");
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> plain(curl_easy_init(), curl_easy_cleanup);
  curl_easy_setopt(plain.get(), CURLOPT_URL, "https://app.kestrova.test/");
  curl_easy_setopt(plain.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(plain.get(), CURLOPT_PROXY, "");
  ASSERT_EQ(curl_easy_perform(plain.get()), CURLE_OK);
  // ... and the probe does not consult that folder.
  EXPECT_FALSE(probe("tls:sysonly"));
  // A probe without any roots trusts nothing rather than falling back to the system's.
  service_->scenario("ok");
  EXPECT_FALSE(probe_origin({config::build_settings().app_origin, "", env_of({}), PROBE_TIMEOUT}));
}

TEST_F(Probe, ChoosesTheProxyFromTheEnvironment) {
  const std::string a(kProxyAUrl), b(kProxyBUrl), dead(kDeadProxy);
  const struct {
    const char* name;
    Env env;
    bool reachable;
    std::vector<std::string> via_a;
    std::vector<std::string> via_b;
  } cases[] = {
      {"unreachable HTTPS_PROXY", {{"HTTPS_PROXY", dead}}, false, {}, {}},
      {"NO_PROXY covers the host", {{"HTTPS_PROXY", dead}, {"NO_PROXY", "kestrova.test"}}, true, {}, {}},
      {"no_proxy covers the host", {{"HTTPS_PROXY", dead}, {"no_proxy", ".kestrova.test"}}, true, {}, {}},
      {"HTTPS_PROXY used", {{"HTTPS_PROXY", a}}, true, {"CONNECT app.kestrova.test:443"}, {}},
      {"upper case before lower case",
       {{"HTTPS_PROXY", a}, {"https_proxy", dead}},
       true,
       {"CONNECT app.kestrova.test:443"},
       {}},
      {"lower case when upper case is unset",
       {{"https_proxy", b}},
       true,
       {},
       {"CONNECT app.kestrova.test:443"}},
      {"HTTPS_PROXY before ALL_PROXY",
       {{"ALL_PROXY", dead}, {"HTTPS_PROXY", a}},
       true,
       {"CONNECT app.kestrova.test:443"},
       {}},
      {"ALL_PROXY alone", {{"ALL_PROXY", b}}, true, {}, {"CONNECT app.kestrova.test:443"}},
      {"all_proxy alone", {{"all_proxy", b}}, true, {}, {"CONNECT app.kestrova.test:443"}},
      {"HTTP_PROXY does not serve https", {{"HTTP_PROXY", dead}}, true, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(probe("ok", c.env), c.reachable);
    EXPECT_EQ(proxied(kProxyA), c.via_a);
    EXPECT_EQ(proxied(kProxyB), c.via_b);
  }
}

TEST_F(Probe, GivesEachHopTheProxyOfItsScheme) {
  const std::string_view to_http = kToHttp;
  ASSERT_TRUE(
      probe(to_http, {{"HTTPS_PROXY", std::string(kProxyAUrl)}, {"HTTP_PROXY", std::string(kProxyBUrl)}}));
  EXPECT_EQ(proxied(kProxyA), std::vector<std::string>{"CONNECT app.kestrova.test:443"});
  EXPECT_EQ(proxied(kProxyB), std::vector<std::string>{"HEAD http://app.kestrova.test/plain"});
  EXPECT_EQ(requests(), (std::vector<std::string>{"https HEAD /", "http HEAD /plain"}));

  // The http hop really goes through HTTP_PROXY ...
  EXPECT_FALSE(probe(to_http, {{"HTTP_PROXY", std::string(kDeadProxy)}}));
  // ... unless REQUEST_METHOD says this is a CGI program, where HTTP_PROXY may come from a request header.
  EXPECT_TRUE(probe(to_http, {{"HTTP_PROXY", std::string(kDeadProxy)}, {"REQUEST_METHOD", "GET"}}));
  EXPECT_TRUE(probe(to_http, {{"http_proxy", std::string(kDeadProxy)}, {"REQUEST_METHOD", "GET"}}));
  EXPECT_FALSE(probe(to_http, {{"ALL_PROXY", std::string(kDeadProxy)}, {"REQUEST_METHOD", "GET"}}));
}

TEST_F(Probe, GivesUpAtTheDeadlineOfAServerThatNeverAnswers) {
  service_->scenario("hang");
  const auto start = Clock::now();
  EXPECT_FALSE(probe_connectivity());
  const double elapsed = seconds_since(start);
  EXPECT_TRUE(service_->wait_request("/", 1, 1));
  EXPECT_GE(elapsed, 5.5);  // the whole of PROBE_TIMEOUT was granted
  EXPECT_LE(elapsed, 8.0);
}

TEST_F(Probe, OneDeadlineCoversEveryHop) {
  // Three hops of 0.4 s each: each alone is well inside a 1 s deadline, together they are not.
  const std::string slow_chain = R"({"rules": {
      "HEAD /": {"status": 301, "headers": {"Location": "/a"}, "delay": 0.4},
      "HEAD /a": {"status": 301, "headers": {"Location": "/b"}, "delay": 0.4},
      "HEAD /b": {"status": 200, "delay": 0.4}}})";
  service_->scenario(slow_chain);
  ProbeTarget quick = target();
  quick.deadline = std::chrono::milliseconds(1000);
  EXPECT_FALSE(probe_origin(quick));
  quick.deadline = std::chrono::milliseconds(3000);
  EXPECT_TRUE(probe_origin(quick));
}

TEST_F(Probe, DeadlineCoversTheTlsHandshake) {
  service_->scenario("hang-tls");
  ProbeTarget quick = target();
  quick.deadline = std::chrono::milliseconds(500);
  const auto start = Clock::now();
  EXPECT_FALSE(probe_origin(quick));
  EXPECT_LE(seconds_since(start), 3.0);
}

TEST_F(Probe, FailsAtOnceWhenTheNameDoesNotResolve) {
  const auto start = Clock::now();
  EXPECT_FALSE(probe_origin(target({}, "https://missing.kestrova.test")));
  EXPECT_LE(seconds_since(start), 3.0);
  EXPECT_FALSE(probe_origin(target({}, "not a url")));
  EXPECT_FALSE(probe_origin(target({}, "https://")));
  EXPECT_TRUE(service_->log().empty());
}

TEST_F(Probe, StopsWhenAbandoned) {
  service_->scenario("hang");
  std::stop_source stop;
  bool answer = true;
  std::jthread worker([&] { answer = probe_origin(target(), stop.get_token()); });
  ASSERT_TRUE(service_->wait_request("/", 1, 5));
  const auto start = Clock::now();
  stop.request_stop();
  worker.join();
  EXPECT_FALSE(answer);
  EXPECT_LE(seconds_since(start), 1.0);  // well before the 6 s deadline
}

TEST_F(Probe, ConcurrentProbesDoNotInteract) {
  service_->scenario(R"({"rules": {"HEAD /": {"status": 200, "delay": 0.3}}})");
  service_->clear();
  bool first = false, second = false;
  {
    std::jthread a([&] { first = probe_origin(target()); });
    std::jthread b([&] { second = probe_origin(target()); });
  }
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  const auto connects = service_->log("connect");
  EXPECT_EQ(connects.size(), 2u);  // each probe with its own connection
}

}  // namespace
}  // namespace shell::service
