/*
 * Chooses where the main window first opens: the probe runs on its own thread while this one
 * sleeps out the minimum splash time, and the UI thread then opens the window.
 */
#include "service/load_orchestration.h"

#include <future>

#include "config/build_settings.h"
#include "startup/windows.h"

namespace shell::service {

std::string live_destination() {
  return std::string(config::build_settings().app_origin) + "/";
}

void run_load_orchestration(framework::App& app, std::shared_ptr<std::atomic<bool>> revealed,
                            const Probe& probe, Clock& clock) {
  const Clock::TimePoint started = clock.now();
  std::future<bool> reachable = std::async(std::launch::async, probe);
  clock.sleep_until(started + MIN_SPLASH_DURATION);
  // get() waits further when the probe outlasts the splash time.
  std::string destination = reachable.get() ? live_destination() : std::string(kOfflinePage);
  app.run_on_ui_thread([&app, destination = std::move(destination), revealed = std::move(revealed)] {
    startup::open_main_window(app, destination, revealed);
  });
}

}  // namespace shell::service
