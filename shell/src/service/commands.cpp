#include "service/commands.h"

#include <nlohmann/json.hpp>

#include "config/app_identity.h"
#include "framework/ui_dispatch.h"
#include "startup/windows.h"

namespace shell::service {
namespace {

// Worker thread. Probes again without the minimum splash time; when the service answers, points the
// main window at it, waiting for the UI thread to say whether the request was taken.
void check_connectivity_and_load(framework::App& app, const Probe& probe,
                                 const framework::CommandReply& reply) {
  if (!probe()) {
    reply(std::string("false"));
    return;
  }
  const std::optional<framework::Result<void>> navigated =
      framework::run_on_ui_thread_and_wait(app, [&app]() -> framework::Result<void> {
        framework::Window* main = app.find_window(startup::kMainLabel);
        if (main == nullptr) return {};  // nothing to move; the service still answered
        return main->navigate(live_destination());
      });
  if (!navigated) {
    reply(framework::Error{"the application has ended"});
  } else if (!navigated->ok()) {
    reply(navigated->error());
  } else {
    reply(std::string("true"));
  }
}

}  // namespace

framework::CommandHandler make_command_handler(Probe probe) {
  return [probe = std::move(probe)](framework::App& app, const framework::CommandCall& call,
                                    framework::CommandReply reply) {
    if (call.name == "app_version") {
      // Answered at once; whatever arguments the call carries are ignored.
      reply(nlohmann::json(std::string(config::kVersion)).dump());
      return true;
    }
    if (call.name == "check_connectivity_and_load") {
      app.spawn([&app, probe, reply = std::move(reply)] { check_connectivity_and_load(app, probe, reply); });
      return true;
    }
    return false;
  };
}

}  // namespace shell::service
