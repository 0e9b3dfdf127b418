/*
 * Serves the shell's local page scheme and its asset scheme to WebKit. Each request is read on the
 * UI thread and answered on a task-runner worker by the pages functions. The answer is then
 * finished back on the UI thread. The serve function gets the request URL and the origin of the
 * window whose view asked. The response carries the answer's status, body and all of its headers.
 */
#include "framework/gtk/gtk_local_scheme.h"

#include <libsoup/soup.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "framework/gtk/gtk_app_impl.h"
#include "pages/local_scheme.h"

namespace shell::framework::gtk {
namespace {

using RequestRef = std::shared_ptr<GRef<WebKitURISchemeRequest>>;

// The installed data folder (<prefix>/share/kestrova-ai-desktop) beside the executable's bin folder,
// or, in a development build, the build folder that holds the executable.
std::filesystem::path resource_folder() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // If the executable's path cannot be read, the folder is empty and no other location is tried.
  if (error) return {};
  // For example, /usr/bin/app gives /usr/share/kestrova-ai-desktop.
  const std::filesystem::path installed = exe.parent_path().parent_path() / "share" / "kestrova-ai-desktop";
  if (std::filesystem::is_directory(installed, error)) return installed;
  // With no installed data folder, the resources are taken from beside the executable.
  return exe.parent_path();
}

void finish(WebKitURISchemeRequest* request, const pages::LocalResponse& answer) {
  // g_bytes_new copies the body, so the answer may be freed as soon as this returns.
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);  // the stream holds its own reference
  auto response = GRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The header name is compared case-insensitively, so "content-type" also sets the response's
    // MIME type.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

template <typename Serve>
void answer_on_worker(GtkApp& app, WebKitURISchemeRequest* request, Serve serve) {
  GtkWindowImpl* window = app.window_of(webkit_uri_scheme_request_get_web_view(request));
  // When no open window owns the requesting view, the serve function gets the origin "null".
  std::string origin = window ? window->window_origin() : std::string("null");
  // The URL and origin are copied now, on the UI thread, because the worker must not read the
  // request.
  std::string url = webkit_uri_scheme_request_get_uri(request);
  // The request is borrowed here; the worker and the UI-thread finish share one reference.
  RequestRef held =
      std::make_shared<GRef<WebKitURISchemeRequest>>(GRef<WebKitURISchemeRequest>::retain(request));
  // Each copy of the lambda holds the shared reference, so the request lives until the UI-thread
  // finish has run or the queued task is dropped.
  app.spawn([&app, held, url = std::move(url), origin = std::move(origin), serve]() {
    pages::LocalResponse answer = serve(url, origin);
    // Finishing a scheme request is only safe on the UI thread.
    app.run_on_ui_thread([held, answer = std::move(answer)] { finish(held->get(), answer); });
  });
}

void on_local_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) noexcept {
  answer_on_worker(*static_cast<GtkApp*>(user_data), request,
                   [](const std::string& url, const std::string& origin) {
                     return pages::serve_local_request(url, origin);
                   });
}

void on_asset_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) noexcept {
  answer_on_worker(*static_cast<GtkApp*>(user_data), request,
                   [](const std::string& url, const std::string& origin) {
                     // A function-local static, so the folder is looked up once, on the first
                     // asset request, even if workers race to it.
                     static const std::filesystem::path folder = resource_folder();
                     return pages::serve_asset_request(url, folder, origin);
                   });
}

}  // namespace

void register_local_schemes(GtkApp& app, WebKitWebContext* context) {
  // Both handlers get the same GtkApp as user data with no destroy notify, so the app must outlive
  // the context.
  webkit_web_context_register_uri_scheme(context, std::string(pages::kLocalScheme).c_str(),
                                         on_local_scheme_request, &app, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(pages::kAssetScheme).c_str(),
                                         on_asset_scheme_request, &app, nullptr);
}

}  // namespace shell::framework::gtk
