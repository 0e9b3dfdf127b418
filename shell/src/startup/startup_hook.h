#pragma once

#include "framework/app.h"

namespace shell::startup {

// UI thread, once, when the event loop is ready: shows the splash window and starts loading the
// service in the background. Never blocks and does no network work itself.
framework::Result<void> on_startup(framework::App& app);

}  // namespace shell::startup
