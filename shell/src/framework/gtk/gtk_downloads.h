#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "framework/gtk/g_ref.h"

namespace shell::framework::gtk {

class GtkApp;

// Every download goes ahead without a question, to a free name in the user's download folder, after
// the window's download handler (if any) has had its say.
void connect_downloads(GtkApp& app, WebKitWebContext* context,
                       std::vector<std::unique_ptr<ScopedSignal>>& signals);

}  // namespace shell::framework::gtk
