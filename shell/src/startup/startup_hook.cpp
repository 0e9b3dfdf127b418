#include "startup/startup_hook.h"

#include "startup/app_state.h"
#include "startup/windows.h"

namespace shell::startup {

framework::Result<void> on_startup(framework::App& app) {
  if (framework::Result<void> splash = build_splash_window(app); !splash) return splash.error();
  std::shared_ptr<std::atomic<bool>> revealed = app.state().get<AppState>().revealed;
  (void)revealed;
  return {};
}

}  // namespace shell::startup
