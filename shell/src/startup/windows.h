#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "framework/app.h"

namespace shell::startup {

inline constexpr std::string_view kSplashLabel = "splashscreen";
inline constexpr std::string_view kMainLabel = "main";
// Written to stderr, followed by the error, when the main window cannot be built.
inline constexpr std::string_view kMainWindowFailed = "Failed to build main window: ";

framework::WindowSpec splash_window_spec();
framework::WindowSpec main_window_spec(std::string destination);

// UI thread. Builds the splash window; its error ends start-up.
framework::Result<void> build_splash_window(framework::App& app);

// UI thread, once per process. Builds the main window, hidden, at `destination` (the service origin or
// a local page); a failure is reported on stderr and nothing else changes.
void open_main_window(framework::App& app, std::string destination,
                      std::shared_ptr<std::atomic<bool>> revealed);

}  // namespace shell::startup
