#include "framework/gtk/gtk_downloads.h"

#include <glib/gstdio.h>

#include <string>

#include "framework/download_path.h"
#include "framework/gtk/gtk_app_impl.h"

namespace shell::framework::gtk {
namespace {

// The XDG download folder; ~/Downloads when none is set or it is the home folder itself.
std::string download_folder() {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (xdg && std::string_view(xdg) != g_get_home_dir()) return xdg;
  GFreePtr<char> fallback(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
  return fallback.get();
}

bool path_exists(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

gboolean on_download_decide_destination(WebKitDownload* download, gchar* suggested_filename,
                                        gpointer user_data) noexcept {
  auto* app = static_cast<GtkApp*>(user_data);
  const std::string folder = download_folder();
  g_mkdir_with_parents(folder.c_str(), 0755);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* source = request ? webkit_uri_request_get_uri(request) : nullptr;
  // A download aimed at an existing file makes WebKit delete that file, so pick a free name first.
  DownloadOffer offer{source ? source : "",
                      free_download_path(folder, suggested_filename ? suggested_filename : "", path_exists)};
  DownloadTarget target{offer.suggested_path};
  GtkWindowImpl* window = app->window_of(webkit_download_get_web_view(download));
  if (window && window->handlers().download) target = window->handlers().download(offer);
  if (target.path.empty()) {
    webkit_download_cancel(download);
    return TRUE;  // decided: no download
  }
  GFreePtr<char> uri(g_filename_to_uri(target.path.c_str(), nullptr, nullptr));
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;  // decided
}

void on_context_download_started(WebKitWebContext*, WebKitDownload* download, gpointer user_data) noexcept {
  // The download lives until it finishes or fails; the connection goes with it.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_download_decide_destination), user_data);
}

}  // namespace

void connect_downloads(GtkApp& app, WebKitWebContext* context,
                       std::vector<std::unique_ptr<ScopedSignal>>& signals) {
  signals.push_back(std::make_unique<ScopedSignal>(context, "download-started",
                                                   G_CALLBACK(on_context_download_started), &app));
}

}  // namespace shell::framework::gtk
