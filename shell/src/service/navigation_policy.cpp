/*
 * Decides whether a main-window navigation stays, goes to the desktop, or is cancelled, by
 * comparing the URL's host with the configured domain.
 */
#include "service/navigation_policy.h"

#include "config/build_settings.h"
#include "framework/url_opener_facility.h"
#include "pages/local_scheme.h"

namespace shell::service {
namespace {

std::string_view url_scheme(std::string_view url) {
  const auto colon = url.find(':');
  return colon == std::string_view::npos ? std::string_view{} : url.substr(0, colon);
}

bool is_local_page(std::string_view url, std::string_view host) {
  return url_scheme(url) == pages::kLocalScheme && host == "localhost";
}

}  // namespace

std::string url_host(std::string_view url) {
  const auto colon = url.find(':');
  // Without "//" right after the first colon there is no authority, so the host is empty.
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return {};
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    // An IPv6 literal keeps its brackets, and with no closing bracket the whole authority is the
    // host.
    return std::string(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
  }
  return std::string(authority.substr(0, authority.find(':')));
}

Verdict judge_navigation(std::string_view url, std::string_view domain) {
  const std::string host = url_host(url);
  // The leading dot keeps "notexample.com" from passing as a subdomain of "example.com", while
  // "api.example.com" passes.
  const std::string suffix = "." + std::string(domain);
  if (host == domain) return Verdict::Stay;
  if (host.ends_with(suffix)) return Verdict::Stay;
  if (host.empty()) return Verdict::Stay;
  // Local pages stay only with the host "localhost", and the scheme is compared exactly as
  // written.
  if (is_local_page(url, host)) return Verdict::Stay;
  return framework::UrlOpenerFacility::may_open(url) ? Verdict::HandOff : Verdict::Refuse;
}

bool guard_navigation(framework::App& app, std::string_view url) {
  const Verdict verdict = judge_navigation(url, config::build_settings().app_domain);
  if (verdict == Verdict::HandOff) {
    // The hand-off's outcome is ignored on purpose: the navigation is refused either way.
    if (auto* opener = framework::find_facility<framework::UrlOpenerFacility>(app))
      (void)opener->open_url(url);
  }
  // A HandOff is still refused here, after the facility, when present, has been given the URL.
  return verdict == Verdict::Stay;
}

}  // namespace shell::service
