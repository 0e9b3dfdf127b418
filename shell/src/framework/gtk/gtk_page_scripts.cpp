#include "framework/gtk/gtk_page_scripts.h"

#include <nlohmann/json.hpp>

#include <string>

#include "framework/command_dispatch.h"
#include "framework/gtk/gtk_app_impl.h"
#include "framework/gtk/gtk_window.h"
#include "pages/local_scheme.h"

namespace shell::framework::gtk {
namespace {

constexpr const char* kBridgeWorld = "kestrova-bridge";
constexpr const char* kBridgeHandler = "kestrovaBridge";
constexpr const char* kNavigationWorld = "kestrova-navigation";
constexpr const char* kNavigationHandler = "kestrovaNavigate";

// The page API, in the page's own world and in every frame. Calls travel as DOM events to the relay;
// frames have no relay, so their calls are refused at once, as the native check would refuse them.
constexpr const char* kPageApiScript = R"JS(
(() => {
  if (window.__KESTROVA__) return;
  const pending = new Map();
  let lastId = 0;
  const topFrame = window === window.top;
  document.addEventListener("kestrova-bridge-response", (event) => {
    let reply;
    try { reply = JSON.parse(event.detail); } catch (_) { return; }
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (!reply.ok) { call.reject(String(reply.error)); return; }
    try { call.resolve(JSON.parse(reply.json)); } catch (_) { call.reject("malformed reply"); }
  });
  const invoke = (name, args) => new Promise((resolve, reject) => {
    const command = String(name);
    if (!topFrame) { reject("Command " + command + " not allowed by ACL"); return; }
    let payload = "{}";
    try { payload = JSON.stringify(args === undefined ? {} : args); } catch (_) {}
    const id = ++lastId;
    pending.set(id, {resolve, reject});
    document.dispatchEvent(new CustomEvent("kestrova-bridge-request",
        {detail: JSON.stringify({id, name: command, args: payload})}));
  });
  Object.defineProperty(window, "__KESTROVA__", {
    value: Object.freeze({core: Object.freeze({invoke})}), enumerable: false, configurable: false, writable: false});
})();
)JS";

// The relay, in a private world of the top frame: the only script that can reach the native handler.
constexpr const char* kRelayScript = R"JS(
(() => {
  const handler = window.webkit.messageHandlers.kestrovaBridge;
  const post = handler.postMessage.bind(handler);
  document.addEventListener("kestrova-bridge-request", (event) => {
    let request;
    try { request = JSON.parse(event.detail); } catch (_) { return; }
    const answer = (reply) => document.dispatchEvent(new CustomEvent("kestrova-bridge-response",
        {detail: JSON.stringify(Object.assign({id: request.id}, reply))}));
    post({url: location.href, name: String(request.name), args: String(request.args)}).then(
        (json) => answer({ok: true, json: String(json)}),
        (error) => answer({ok: false, error: String(error && error.message !== undefined ? error.message : error)}));
  });
})();
)JS";

// The catcher, in a private world of the top frame: a trusted click, middle click or form submission
// that the page has not cancelled and that would take the top frame to a foreign http(s) host is
// stopped before any request and reported; the native side re-checks the URL and decides. A primary
// click on a link meant for a new window ("_blank", or Ctrl or Shift held, without Meta or Alt) opens
// nothing at all, since no page may ask the shell to open a URL elsewhere: it is cancelled here because
// WebKitGTK treats a modified click as a plain navigation of the same frame. Other targets that name a
// frame or a window, and links with a download attribute, are left to the engine.
constexpr const char* kCatcherScript = R"JS(
(() => {
  const domain = @DOMAIN@;
  const handler = window.webkit.messageHandlers.kestrovaNavigate;
  const foreign = (url) => {
    if (url.protocol !== "http:" && url.protocol !== "https:") return false;
    const host = url.hostname;
    return !(host === "" || host === domain || host.endsWith("." + domain));
  };
  const staysInThisFrame = (target) => {
    const name = (target || "").toLowerCase();
    return name === "" || name === "_self" || name === "_top" || name === "_parent";
  };
  const parse = (text) => { try { return new URL(text, document.baseURI); } catch (_) { return null; } };
  const linkOf = (event) => event.composedPath().find((node) =>
      node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement);
  // WebKitGTK navigates a Ctrl- or Shift-click in place instead of asking for a new window; a primary
  // click meant for a new window opens nothing here, as new windows never do.
  const opensElsewhere = (event, link, url) => event.type === "click" && !event.metaKey && !event.altKey &&
      (event.ctrlKey || event.shiftKey || link.target.toLowerCase() === "_blank") &&
      ["http:", "https:", "mailto:", "tel:"].includes(url.protocol);
  const onLink = (event) => {
    if (!event.isTrusted || event.defaultPrevented) return;
    const link = linkOf(event);
    if (!link || !link.hasAttribute("href") || link.hasAttribute("download")) return;
    const url = parse(link.href);
    if (!url) return;
    if (opensElsewhere(event, link, url)) {
      event.preventDefault();
      return;
    }
    if (!staysInThisFrame(link.target) || !foreign(url)) return;
    event.preventDefault();
    handler.postMessage(url.href);
  };
  window.addEventListener("click", (event) => { if (event.button === 0) onLink(event); });
  window.addEventListener("auxclick", (event) => { if (event.button === 1) onLink(event); });
  window.addEventListener("submit", (event) => {
    if (!event.isTrusted || event.defaultPrevented) return;
    const form = event.target;
    if (!(form instanceof HTMLFormElement)) return;
    const submitter = event.submitter;
    const target = submitter && submitter.hasAttribute("formtarget") ? submitter.formTarget : form.target;
    const method = (submitter && submitter.hasAttribute("formmethod") ? submitter.formMethod : form.method);
    if (!staysInThisFrame(target) || method === "dialog") return;
    const url = parse(submitter && submitter.hasAttribute("formaction") ? submitter.formAction : form.action);
    if (!url || !foreign(url)) return;
    event.preventDefault();
    if (method === "get") {
      const query = new URLSearchParams();
      for (const [key, value] of new FormData(form, submitter || undefined)) {
        if (typeof value === "string") query.append(key, value);
      }
      url.search = query.toString();
    }
    handler.postMessage(url.href);
  });
})();
)JS";

std::string replace_all(std::string text, std::string_view marker, std::string_view value) {
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
  return text;
}

void add_script(WebKitUserContentManager* content, const std::string& source,
                WebKitUserContentInjectedFrames frames, const char* world) {
  WebKitUserScript* script =
      world
          ? webkit_user_script_new_for_world(
                source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
          : webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                   nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

struct ReplyDeleter {
  void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
using ReplyPtr = std::shared_ptr<WebKitScriptMessageReply>;

void send_reply(const ReplyPtr& reply, const GRef<JSCContext>& context, const Result<std::string>& answer) {
  if (answer.ok()) {
    auto value = GRef<JSCValue>::adopt(jsc_value_new_string(context.get(), answer.value().c_str()));
    webkit_script_message_reply_return_value(reply.get(), value.get());
  } else {
    webkit_script_message_reply_return_error_message(reply.get(), answer.error().message.c_str());
  }
}

std::string string_property(JSCValue* object, const char* name) {
  auto value = GRef<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return {};
  GFreePtr<char> text(jsc_value_to_string(value.get()));
  return text ? text.get() : "";
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer user_data) noexcept {
  auto* window = static_cast<GtkWindowImpl*>(user_data);
  GtkApp& app = window->app();
  CommandCall call;
  call.name = string_property(value, "name");
  call.args_json = string_property(value, "args");
  call.window_label = window->label();
  // The relay runs only in the top frame, and the origin is the one of the address it reports; that
  // address must also be the one the web view shows, or the call counts as remote.
  const std::string reported = pages::window_origin_of(string_property(value, "url"));
  const std::string shown = pages::window_origin_of(window->url());
  call.origin = reported == shown ? reported : std::string("null");
  call.top_frame = true;
  ReplyPtr held(webkit_script_message_reply_ref(reply), ReplyDeleter{});
  auto context = GRef<JSCContext>::retain(jsc_value_get_context(value));
  auto shared_context = std::make_shared<GRef<JSCContext>>(std::move(context));
  dispatch_command(app, app.commands(), pages::kLocalOrigin, call,
                   [&app, held, shared_context](Result<std::string> answer) {
                     // Replies go back on the UI thread, whichever thread answered.
                     app.run_on_ui_thread([held, shared_context, answer = std::move(answer)] {
                       send_reply(held, *shared_context, answer);
                     });
                   });
  return TRUE;  // handled; the reply follows, possibly later
}

gboolean on_navigation_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply*,
                               gpointer user_data) noexcept {
  auto* window = static_cast<GtkWindowImpl*>(user_data);
  const auto& decide = window->handlers().decide_navigation;
  if (!decide || !jsc_value_is_string(value)) return TRUE;
  GFreePtr<char> url(jsc_value_to_string(value));
  // The page side only reports; the navigation handler decides, and hands the URL off itself.
  if (decide(NavigationRequest{url.get()}) == NavigationDecision::Allow) (void)window->navigate(url.get());
  return TRUE;  // handled; nothing to reply
}

}  // namespace

void install_page_scripts(GtkWindowImpl& window, WebKitUserContentManager* content,
                          std::vector<std::unique_ptr<ScopedSignal>>& signals) {
  signals.push_back(std::make_unique<ScopedSignal>(
      content, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
      G_CALLBACK(on_bridge_message), &window));
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler,
                                                                         kBridgeWorld);
  add_script(content, kPageApiScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
  add_script(content, kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, kBridgeWorld);

  const auto& scope = window.handlers().navigation_scope;
  if (!scope || !window.handlers().decide_navigation) return;
  signals.push_back(std::make_unique<ScopedSignal>(
      content, (std::string("script-message-with-reply-received::") + kNavigationHandler).c_str(),
      G_CALLBACK(on_navigation_message), &window));
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kNavigationHandler,
                                                                         kNavigationWorld);
  const std::string catcher = replace_all(kCatcherScript, "@DOMAIN@", nlohmann::json(scope->domain).dump());
  add_script(content, catcher, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, kNavigationWorld);
}

}  // namespace shell::framework::gtk
