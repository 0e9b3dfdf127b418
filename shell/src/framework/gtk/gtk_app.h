#pragma once

#include <memory>

#include "framework/app_builder.h"
#include "framework/result.h"

namespace shell::framework::gtk {

// Main thread, once. Opens the display, creates the shared web context and initialises the
// facilities in order of registration. An error means the application could not be built.
Result<std::unique_ptr<RunnableApp>> build_gtk_app(AppParts parts, AppConfig config);

}  // namespace shell::framework::gtk
