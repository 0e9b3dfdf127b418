#pragma once

#include <atomic>
#include <memory>

#include "framework/app.h"

namespace shell::service {

// UI thread, for every page-load event of the main window. The first finished load of the process
// reveals: the splash window is asked to close, then the main window to show itself and take the focus,
// each request's error ignored. Every later event changes nothing.
void handle_page_load(framework::App& app, const std::shared_ptr<std::atomic<bool>>& revealed,
                      framework::PageLoad event);

}  // namespace shell::service
