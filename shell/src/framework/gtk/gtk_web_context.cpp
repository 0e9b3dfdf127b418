/*
 * Builds the shared WebKit context: website data and cache live in folders named by the app
 * identifier under the user's data and cache directories, the local and asset schemes get their
 * request handlers and are then marked local and secure, and download handling is connected last.
 * The returned GRef owns the context, and connections that carry `app` go into the caller's
 * `signals`.
 */
#include "framework/gtk/gtk_web_context.h"

#include <string>

#include "framework/gtk/gtk_app_impl.h"
#include "framework/gtk/gtk_downloads.h"
#include "framework/gtk/gtk_local_scheme.h"
#include "pages/local_scheme.h"

namespace shell::framework::gtk {

GRef<WebKitWebContext> make_web_context(GtkApp& app, std::vector<std::unique_ptr<ScopedSignal>>& signals) {
  const std::string& id = app.config().identifier;
  // With identifier "demo", data goes to "<user data dir>/demo" and cache to "<user cache
  // dir>/demo", so two apps with different identifiers never share cookies or storage.
  GFreePtr<char> data_dir(g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr));
  GFreePtr<char> cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr));
  auto data = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  auto context = GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data.get()));

  // The handlers are registered first, and the security manager then marks the same two scheme
  // names.
  register_local_schemes(app, context.get());
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  // Registered as local, remote pages can neither fetch, frame nor navigate to these schemes.
  for (std::string_view scheme : {pages::kLocalScheme, pages::kAssetScheme}) {
    // The C API needs NUL-terminated names, which a string_view does not promise, hence the copy.
    const std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_local(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  }
  connect_downloads(app, context.get(), signals);
  return context;
}

}  // namespace shell::framework::gtk
