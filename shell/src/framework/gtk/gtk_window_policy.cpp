#include "framework/gtk/gtk_window_policy.h"

#include "framework/gtk/gtk_window.h"

namespace shell::framework::gtk {
namespace {

gboolean on_view_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer user_data) noexcept {
  auto* self = static_cast<GtkWindowImpl*>(user_data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;  // not ours: WebKit decides
  const auto& decide = self->handlers().decide_navigation;
  if (!decide) return FALSE;  // no handler: WebKit decides
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (decide(NavigationRequest{uri ? uri : ""}) == NavigationDecision::Allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;  // decided
}

}  // namespace

void connect_navigation_policy(GtkWindowImpl& window, std::vector<std::unique_ptr<ScopedSignal>>& signals) {
  signals.push_back(std::make_unique<ScopedSignal>(window.web_view(), "decide-policy",
                                                   G_CALLBACK(on_view_decide_policy), &window));
}

}  // namespace shell::framework::gtk
