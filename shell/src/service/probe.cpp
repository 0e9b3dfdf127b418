#include "service/probe.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

#include "config/build_settings.h"

namespace shell::service {
namespace {

constexpr int kMaxRedirects = 10;
constexpr long kUnreachableFrom = 500;  // a final status at or above this means the service is down
// How long one wait for socket activity may last before the loop looks at the clock again; the
// transfer's own timeout ends it sooner, and a stop request wakes it at once.
constexpr int kPollMs = 1000;

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlFreeDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlText = std::unique_ptr<char, CurlFreeDeleter>;

// Keeps an easy handle attached to a multi handle for one transfer.
class Attached {
 public:
  Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
    ok_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
  }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;
  ~Attached() {
    if (ok_) curl_multi_remove_handle(multi_, easy_);
  }
  bool ok() const { return ok_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  bool ok_ = false;
};

bool curl_ready() {
  // Thread-safe once: a function-local static is initialised exactly once even when two probes start
  // together.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// One request of the probe: where it goes and what decides its proxy.
struct Hop {
  std::string url;
  std::string scheme;
  std::string host;
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  const CurlText owned(raw);
  return std::string(owned.get());
}

// An absolute http or https URL with a host, or nothing: the probe follows no other scheme.
std::optional<Hop> parse_hop(const std::string& text) {
  const CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  auto full = url_part(url.get(), CURLUPART_URL);
  if (!scheme || !host || !full || host->empty()) return std::nullopt;
  if (*scheme != "http" && *scheme != "https") return std::nullopt;
  return Hop{std::move(*full), std::move(*scheme), std::move(*host)};
}

// Settings shared by every hop. Everything not set here keeps libcurl's default: no cookie engine,
// no Accept-Encoding, no User-Agent, no .netrc, no HSTS or alt-svc cache, no client certificate, peer
// and host name verification on.
bool configure(CURL* easy, std::string_view ca_pem) {
  curl_blob roots{};
  roots.data = const_cast<char*>(ca_pem.data());  // copied by libcurl (CURL_BLOB_COPY), never written
  roots.len = ca_pem.size();
  roots.flags = CURL_BLOB_COPY;
  const bool ok =
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK &&  // HEAD, and the body is never read
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      // HTTP/1.1 only: libcurl then offers nothing but "http/1.1" in the TLS handshake's ALPN.
      curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
      // The built-in roots only. A CA blob alone still leaves libcurl's compiled-in CA file and CA
      // folder (/etc/ssl/certs on Debian) in effect, so both are cleared: the system store is never
      // consulted, for the service nor for an https proxy.
      curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO_BLOB, &roots) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, nullptr) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr) == CURLE_OK &&
      // Proxies are chosen per hop by proxy_for(); an empty no-proxy list keeps libcurl from reading
      // no_proxy from the environment on its own.
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "") == CURLE_OK;
  return ok;
}

enum class Outcome { Final, Redirect, Failed };

struct HopResult {
  Outcome outcome = Outcome::Failed;
  long status = 0;
  std::string location;
};

// Runs one prepared transfer to its end, a stop request, or an error of the multi interface.
HopResult perform(CURLM* multi, CURL* easy, const std::stop_token& stop) {
  const Attached attached(multi, easy);
  if (!attached.ok()) return {};
  int running = 1;
  while (running > 0) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) return {};
    if (running == 0) break;
    if (stop.stop_requested()) return {};
    if (curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) return {};
    if (stop.stop_requested()) return {};
  }
  int queued = 0;
  CURLcode code = CURLE_FAILED_INIT;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) code = message->data.result;
  }
  if (code != CURLE_OK) return {};
  HopResult result;
  if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status) != CURLE_OK) return {};
  // libcurl works out where a redirect it did not follow would have gone; a 3xx it would not follow
  // (no Location, 304, ...) is a final answer.
  char* location = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
    result.outcome = Outcome::Redirect;
    result.location = location;
  } else {
    result.outcome = Outcome::Final;
  }
  return result;
}

bool probe(const ProbeTarget& target, const std::stop_token& stop) {
  using Clock = std::chrono::steady_clock;
  // Without roots nothing could be trusted; libcurl would fall back to its defaults, so stop here.
  if (target.ca_pem.empty() || !target.env || !curl_ready()) return false;
  auto hop = parse_hop(std::string(target.origin));
  if (!hop) return false;

  const CurlMulti multi(curl_multi_init());
  const CurlEasy easy(curl_easy_init());
  if (!multi || !easy || !configure(easy.get(), target.ca_pem)) return false;
  // A stop request wakes the wait in perform() at once instead of after the next poll interval.
  const std::stop_callback wake(stop, [handle = multi.get()] { curl_multi_wakeup(handle); });

  const auto started = Clock::now();
  for (int redirects = 0;; ++redirects) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(target.deadline - (Clock::now() - started));
    if (left.count() <= 0) return false;
    const std::string proxy = proxy_for(hop->scheme, hop->host, target.env);
    if (curl_easy_setopt(easy.get(), CURLOPT_URL, hop->url.c_str()) != CURLE_OK ||
        // An empty string means a direct connection, whatever the environment says.
        curl_easy_setopt(easy.get(), CURLOPT_PROXY, proxy.c_str()) != CURLE_OK ||
        // The remaining part of the one deadline; libcurl's connect timeout (300 s) never comes first.
        curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(left.count())) != CURLE_OK) {
      return false;
    }
    const HopResult result = perform(multi.get(), easy.get(), stop);
    switch (result.outcome) {
      case Outcome::Failed:
        return false;
      case Outcome::Final:
        return result.status >= 100 && result.status < kUnreachableFrom;
      case Outcome::Redirect:
        if (redirects == kMaxRedirects) return false;  // the eleventh redirect
        hop = parse_hop(result.location);
        if (!hop) return false;  // ftp:, file:, ... are not followed
        break;
    }
  }
}

}  // namespace

bool probe_origin(const ProbeTarget& target, std::stop_token stop) noexcept {
  try {
    return probe(target, stop);
  } catch (...) {
    // Reachability is a value: running out of memory is one more way of not reaching the service.
    return false;
  }
}

bool probe_connectivity(std::stop_token stop) {
  try {
    const auto& settings = config::build_settings();
    return probe_origin({settings.app_origin, settings.probe_ca_bundle, process_env, PROBE_TIMEOUT},
                        std::move(stop));
  } catch (...) {
    return false;  // building the target can only fail for lack of memory: not reachable either
  }
}

}  // namespace shell::service
