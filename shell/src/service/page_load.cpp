#include "service/page_load.h"

#include "startup/windows.h"

namespace shell::service {

void handle_page_load(framework::App& app, const std::shared_ptr<std::atomic<bool>>& revealed,
                      framework::PageLoad event) {
  if (event != framework::PageLoad::Finished) return;
  if (revealed->exchange(true)) return;  // only the first finished load reveals
  // Each request's error is ignored on purpose; the remaining steps still run.
  if (framework::Window* splash = app.find_window(startup::kSplashLabel)) (void)splash->close();
  if (framework::Window* main = app.find_window(startup::kMainLabel)) {
    (void)main->show();
    (void)main->focus();
  }
}

}  // namespace shell::service
