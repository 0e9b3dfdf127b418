#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "framework/gtk/g_ref.h"

namespace shell::framework::gtk {

class GtkWindowImpl;

// Gives every page of the window the page API (window.__KESTROVA__.core.invoke) and its relay to the
// command bridge; with a navigation scope, also the top-frame catcher of foreign clicks and form
// submissions. The relay and the catcher live in private script worlds that page scripts cannot reach;
// they report the page's address as the engine knows it, never anything the page claims.
void install_page_scripts(GtkWindowImpl& window, WebKitUserContentManager* content,
                          std::vector<std::unique_ptr<ScopedSignal>>& signals);

}  // namespace shell::framework::gtk
