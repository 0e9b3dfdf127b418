#pragma once

#include "framework/command.h"

namespace shell::service {

// The shell's own page commands. Returns false for any other name, which the framework then answers.
bool handle_command(framework::App& app, const framework::CommandCall& call, framework::CommandReply reply);

}  // namespace shell::service
