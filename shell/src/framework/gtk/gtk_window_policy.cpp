#include "framework/gtk/gtk_window_policy.h"

#include <string_view>

#include "framework/gtk/gtk_app_impl.h"
#include "framework/gtk/gtk_window.h"

namespace shell::framework::gtk {
namespace {

bool is_http(std::string_view url) {
  return url.starts_with("http:") || url.starts_with("https:");
}

// Addresses WebKit has no loader for, but the desktop has a handler for (the mail program, the phone).
bool is_external(std::string_view url) {
  return url.starts_with("mailto:") || url.starts_with("tel:");
}

// Navigation decisions do not say which frame they are for, and a click inside a third-party frame
// looks exactly like one in the top page. So http and https navigations go ahead here (the top-frame
// catcher has already stopped the user's foreign clicks, and the response decision below is the
// backstop), while every other scheme is decided at once.
gboolean decide_navigation_action(GtkWindowImpl& window, WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view url = uri ? uri : "";
  if (is_http(url)) return FALSE;  // not decided here: WebKit lets it proceed
  const bool allow =
      window.handlers().decide_navigation(NavigationRequest{std::string(url)}) == NavigationDecision::Allow;
  if (allow && is_external(url) && webkit_navigation_action_is_user_gesture(action)) {
    // Let through, a mailto: or tel: link would only fail to load; the user who clicked it expects the
    // desktop's handler, as a browser would open it. Pages cannot do this without a click.
    (void)window.app().launch_default_handler(url);
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  } else if (allow) {
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
  } else {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  }
  return TRUE;  // decided
}

// Only the response tells a top-frame document from a frame's. A top-frame document from a foreign
// host (a scripted navigation or a server redirect) is refused and handed off; the window keeps its
// page. A type WebKit cannot show becomes a download. Everything else keeps WebKit's own handling, so
// attachments still download.
gboolean decide_response(GtkWindowImpl& window, WebKitResponsePolicyDecision* decision) {
  if (webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
    if (window.handlers().decide_navigation(NavigationRequest{uri ? uri : ""}) == NavigationDecision::Deny) {
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
      return TRUE;  // decided: refused
    }
  }
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) {
    webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
    return TRUE;  // decided: downloaded
  }
  return FALSE;  // not ours: WebKit decides
}

gboolean on_view_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer user_data) noexcept {
  auto* window = static_cast<GtkWindowImpl*>(user_data);
  if (!window->handlers().decide_navigation) return FALSE;  // no handler: WebKit decides
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_navigation_action(*window, WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_response(*window, WEBKIT_RESPONSE_POLICY_DECISION(decision));
    default:
      return FALSE;  // new windows: WebKit's default, and nothing opens without a "create" handler
  }
}

// An address the navigation handler lets through but WebKit has no loader for (a host-less mailto: or
// tel: link) fails with "cannot show URI", and WebKit would then replace the page with an error page
// saying so. The window keeps the page it was showing instead, as it does for a refused navigation.
gboolean on_view_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                             gpointer user_data) noexcept {
  auto* window = static_cast<GtkWindowImpl*>(user_data);
  if (!window->handlers().decide_navigation) return FALSE;  // no handler: WebKit shows its error page
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI))
    return TRUE;  // handled: no error page
  return FALSE;   // not ours: WebKit shows its error page
}

}  // namespace

void connect_navigation_policy(GtkWindowImpl& window, std::vector<std::unique_ptr<ScopedSignal>>& signals) {
  signals.push_back(std::make_unique<ScopedSignal>(window.web_view(), "decide-policy",
                                                   G_CALLBACK(on_view_decide_policy), &window));
  signals.push_back(std::make_unique<ScopedSignal>(window.web_view(), "load-failed",
                                                   G_CALLBACK(on_view_load_failed), &window));
}

}  // namespace shell::framework::gtk
