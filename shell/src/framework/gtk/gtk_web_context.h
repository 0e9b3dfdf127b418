#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "framework/gtk/g_ref.h"

namespace shell::framework::gtk {

class GtkApp;

// The one web context all windows share: persistent, app-private website data and cache folders named
// by the identifier, the local and asset schemes, and the download policy. Signal connections whose
// user data is `app` go into `signals`.
GRef<WebKitWebContext> make_web_context(GtkApp& app, std::vector<std::unique_ptr<ScopedSignal>>& signals);

}  // namespace shell::framework::gtk
