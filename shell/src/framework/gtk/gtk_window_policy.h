#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "framework/gtk/g_ref.h"

namespace shell::framework::gtk {

class GtkWindowImpl;

// Routes the web view's navigation decisions to the window's navigation handler.
void connect_navigation_policy(GtkWindowImpl& window, std::vector<std::unique_ptr<ScopedSignal>>& signals);

}  // namespace shell::framework::gtk
