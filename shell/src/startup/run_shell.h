#pragma once

#include <string_view>

#include "framework/app_builder.h"

namespace shell::startup {

// Written to stderr, followed by ": " and the details, when the application cannot be built.
inline constexpr std::string_view kRunFailed = "error while running Kestrova AI desktop application";

// Everything the shell registers, in order: the window-state, URL-opener and process-control
// facilities, AppState, the command handler and the start-up hook.
framework::AppBuilder make_shell_builder();

// Builds the application with `factory` and runs its event loop; returns the process status.
int run_shell(framework::AppBuilder builder, const framework::AppFactory& factory);

}  // namespace shell::startup
