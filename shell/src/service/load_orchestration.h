#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "framework/app.h"
#include "service/clock.h"

namespace shell::service {

inline constexpr std::chrono::milliseconds MIN_SPLASH_DURATION{900};
// Where the main window opens when the service cannot be reached: a local page.
inline constexpr std::string_view kOfflinePage = "error.html";

// Blocks until it knows whether the service answers; never throws.
using Probe = std::function<bool()>;

// The service origin as the URL the main window opens: APP_ORIGIN with the path "/".
std::string live_destination();

// Worker thread. Probes the service while the minimum splash time runs, waits for both, then has the
// UI thread build the main window at the live service or the offline page. Dropped silently when the
// event loop has already ended.
void run_load_orchestration(framework::App& app, std::shared_ptr<std::atomic<bool>> revealed,
                            const Probe& probe, Clock& clock);

}  // namespace shell::service
