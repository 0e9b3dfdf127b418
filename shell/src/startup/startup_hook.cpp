#include "startup/startup_hook.h"

#include "service/load_orchestration.h"
#include "service/probe.h"
#include "startup/app_state.h"
#include "startup/windows.h"

namespace shell::startup {

framework::Result<void> on_startup(framework::App& app) {
  if (framework::Result<void> splash = build_splash_window(app); !splash) return splash.error();
  std::shared_ptr<std::atomic<bool>> revealed = app.state().get<AppState>().revealed;
  // Detached: nobody waits for it, and its outcome shows only in the windows.
  app.spawn([&app, revealed = std::move(revealed)] {
    service::run_load_orchestration(
        app, revealed, [] { return service::probe_connectivity(); }, service::system_clock());
  });
  return {};
}

}  // namespace shell::startup
