#pragma once

#include <string>
#include <string_view>

#include "framework/app.h"

namespace shell::service {

enum class Verdict {
  Stay,     // the navigation goes ahead in the main window
  HandOff,  // cancelled; the URL goes to the desktop's default handler
  Refuse,   // cancelled; the scheme is never handed to the desktop
};

// The host of a canonical URL as the engine hands it over: the text between "//" and the next "/", "?"
// or "#", without user information and port. Empty for URLs without an authority (about:, data:,
// blob:, mailto:, file:///...).
std::string url_host(std::string_view url);

// Decides one navigation of the main window: the service's domain and its subdomains, host-less URLs
// and the local pages stay; everything else leaves the window, handed over only when its scheme is one
// the desktop may open (http, https, mailto, tel).
Verdict judge_navigation(std::string_view url, std::string_view domain);

// UI thread. The main window's navigation handler: judges `url` against the configured domain and hands
// foreign http, https, mailto and tel URLs to the desktop through the URL-opener facility (ignoring whether
// that works). True allows.
bool guard_navigation(framework::App& app, std::string_view url);

}  // namespace shell::service
