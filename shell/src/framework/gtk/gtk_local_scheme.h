#pragma once

#include <webkit2/webkit2.h>

namespace shell::framework::gtk {

class GtkApp;

// Binds the local scheme (the compiled-in pages) and the asset scheme (files inside the resource
// folder) to every web view of `context`. Requests are answered on a worker and finished on the UI
// thread.
void register_local_schemes(GtkApp& app, WebKitWebContext* context);

}  // namespace shell::framework::gtk
