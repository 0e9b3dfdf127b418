/*
 * Describes the splash and main windows and builds them. The main window starts hidden and gets
 * handlers for navigation, downloads and page loads. Its page-load handler passes each event to
 * handle_page_load, along with the same revealed flag the caller holds. Every handler captures the
 * App by reference, so the App must outlive the window.
 */
#include "startup/windows.h"

#include <cstdio>

#include "config/app_identity.h"
#include "config/build_settings.h"
#include "service/navigation_policy.h"
#include "service/page_load.h"

namespace shell::startup {

using framework::WindowSpec;

WindowSpec splash_window_spec() {
  WindowSpec spec;
  spec.label = std::string(kSplashLabel);
  // A relative URL, resolved against the app's bundled pages.
  spec.url = "splashscreen.html";
  spec.title = std::string(config::kProductName);
  spec.inner_size = {460, 460};
  spec.resizable = false;
  spec.visible = true;
  spec.transparent = true;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.shadow = true;
  spec.centered = true;
  spec.corner_radius = 22;  // the splash card's corners
  return spec;
}

WindowSpec main_window_spec(std::string destination) {
  WindowSpec spec;
  spec.label = std::string(kMainLabel);
  spec.url = std::move(destination);
  spec.title = std::string(config::kProductName);
  spec.inner_size = {1280, 800};
  spec.min_inner_size = framework::Size{1024, 640};
  spec.resizable = true;
  // Built hidden; whatever shows it goes through the page-load handler and the revealed flag.
  spec.visible = false;
  spec.centered = true;
  return spec;
}

framework::Result<void> build_splash_window(framework::App& app) {
  framework::Result<framework::Window*> built = app.build_window(splash_window_spec());
  // The window pointer is discarded; only a failure matters to the caller.
  if (!built) return built.error();
  return {};
}

void open_main_window(framework::App& app, std::string destination,
                      std::shared_ptr<std::atomic<bool>> revealed) {
  WindowSpec spec = main_window_spec(std::move(destination));
  // Each navigation is allowed only when guard_navigation approves the requested URL.
  spec.handlers.decide_navigation = [&app](const framework::NavigationRequest& request) {
    return service::guard_navigation(app, request.url) ? framework::NavigationDecision::Allow
                                                       : framework::NavigationDecision::Deny;
  };
  spec.handlers.navigation_scope =
      framework::NavigationScope{std::string(config::build_settings().app_domain)};
  // Every download goes ahead, to the place the web view proposes.
  spec.handlers.download = [](const framework::DownloadOffer& offer) {
    return framework::DownloadTarget{offer.suggested_path};
  };
  spec.handlers.page_load = [&app, revealed](framework::PageLoad event, std::string_view) {
    service::handle_page_load(app, revealed, event);
  };
  framework::Result<framework::Window*> built = app.build_window(std::move(spec));
  // There is nothing to return, so a failure is only printed; kMainWindowFailed already ends in ":
  // ".
  if (!built) {
    std::fprintf(stderr, "%.*s%s\n", static_cast<int>(kMainWindowFailed.size()), kMainWindowFailed.data(),
                 built.error().message.c_str());
  }
}

}  // namespace shell::startup
