#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell::framework {

enum class NavigationDecision { Allow, Deny };
enum class PageLoad { Started, Finished };

// One navigation of a window's top frame, as the engine reports it (WHATWG-canonical URL).
struct NavigationRequest {
  std::string url;
};

// A download the engine is about to write; `suggested_path` is where the engine proposes to put it.
struct DownloadOffer {
  std::string source_url;
  std::string suggested_path;
};

// Where a download goes; an empty path cancels it.
struct DownloadTarget {
  std::string path;
};

// Which top-frame navigations stay in the window without asking: hosts equal to `domain` or ending in
// "." + `domain`, URLs without a host, and the local pages. A page-side catcher stops the user's clicks
// and form submissions towards anything else before a request leaves, and hands the URL to
// `decide_navigation`, which has the last word.
struct NavigationScope {
  std::string domain;
};

// Per-window behaviour. An empty handler means the engine's default.
struct WindowHandlers {
  std::function<NavigationDecision(const NavigationRequest&)> decide_navigation;
  std::function<void(PageLoad, std::string_view url)> page_load;
  std::function<DownloadTarget(const DownloadOffer&)> download;
  // Only with a navigation handler: catch foreign top-frame clicks and submissions before any request.
  std::optional<NavigationScope> navigation_scope;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// Everything a window and its web view are built with. Sizes are logical pixels of the inner area.
// `url` is either an absolute URL or a path relative to the local pages ("error.html").
struct WindowSpec {
  std::string label;
  std::string url;
  std::string title;
  Size inner_size{800, 600};
  std::optional<Size> min_inner_size;
  bool resizable = true;
  bool visible = true;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  // The system shadow of an undecorated window. X11 has none to give: a transparent window draws its own.
  bool shadow = false;
  bool centered = false;
  // A transparent window's page paints a card with this corner radius; where no compositing manager
  // blends transparency, the window is cut to that shape instead.
  int corner_radius = 0;
  WindowHandlers handlers;
};

}  // namespace shell::framework
