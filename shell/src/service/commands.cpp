#include "service/commands.h"

#include <nlohmann/json.hpp>

#include "config/app_identity.h"

namespace shell::service {

bool handle_command(framework::App&, const framework::CommandCall& call, framework::CommandReply reply) {
  if (call.name == "app_version") {
    // Answered at once; whatever arguments the call carries are ignored.
    reply(nlohmann::json(std::string(config::kVersion)).dump());
    return true;
  }
  return false;
}

}  // namespace shell::service
