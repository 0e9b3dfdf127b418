#pragma once

#include "framework/command.h"
#include "service/load_orchestration.h"

namespace shell::service {

// The shell's own page commands, `app_version` and `check_connectivity_and_load`, answered with
// `probe` for the latter. The handler returns false for any other name, which the framework answers.
framework::CommandHandler make_command_handler(Probe probe);

}  // namespace shell::service
