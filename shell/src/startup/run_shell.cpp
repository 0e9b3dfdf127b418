/*
 * Assembles the shell's application builder and runs it. make_shell_builder registers the
 * facilities, shared state, commands and start-up hook. run_shell hands the builder's contents to
 * a factory together with the product identity, then runs the resulting app's event loop.
 */
#include "startup/run_shell.h"

#include <cstdio>

#include "config/app_identity.h"
#include "config/window_state_facility.h"
#include "framework/process_control_facility.h"
#include "framework/url_opener_facility.h"
#include "service/commands.h"
#include "service/probe.h"
#include "startup/app_state.h"
#include "startup/startup_hook.h"

namespace shell::startup {

framework::AppBuilder make_shell_builder() {
  framework::AppBuilder builder;
  builder.facility(std::make_unique<config::WindowStateFacility>(config::WindowStateSettings{}))
      .facility(std::make_unique<framework::UrlOpenerFacility>())
      .facility(std::make_unique<framework::ProcessControlFacility>())
      .manage(std::make_shared<AppState>())
      .commands(service::make_command_handler([] { return service::probe_connectivity(); }))
      .setup(on_startup);
  return builder;
}

int run_shell(framework::AppBuilder builder, const framework::AppFactory& factory) {
  framework::Result<std::unique_ptr<framework::RunnableApp>> app =
      factory(std::move(builder).take(),
              framework::AppConfig{std::string(config::kProductName), std::string(config::kIdentifier),
                                   std::string(config::kVersion)});
  if (!app) {
    // %.*s is used because a string_view carries no terminator.
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(kRunFailed.size()), kRunFailed.data(),
                 app.error().message.c_str());
    return 1;
  }
  // The process status comes from the event loop's own return value.
  return app.value()->run();
}

}  // namespace shell::startup
