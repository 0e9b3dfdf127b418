/*
 * Checks the scheme of a URL against a fixed list of four, then hands the URL to the App, kept
 * from initialise, to launch the desktop handler.
 */
#include "framework/url_opener_facility.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "framework/app.h"

namespace shell::framework {

Result<void> UrlOpenerFacility::initialise(App& app) {
  app_ = &app;
  return {};
}

bool UrlOpenerFacility::may_open(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  // The scheme is everything before the first colon, lower-cased, so "HTTPS:" passes, while a URL
  // with no colon or a "javascript:" URL is refused.
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  constexpr std::array<std::string_view, 4> kOpenable = {"http", "https", "mailto", "tel"};
  return std::find(kOpenable.begin(), kOpenable.end(), scheme) != kOpenable.end();
}

Result<void> UrlOpenerFacility::open_url(std::string_view url) {
  // The scheme check comes first, so a refused URL gets the scheme error even before initialise.
  if (!may_open(url)) return Error{"refusing to open '" + std::string(url) + "': scheme not allowed"};
  if (!app_) return Error{"the URL opener is not initialised"};
  return app_->launch_default_handler(url);
}

}  // namespace shell::framework
