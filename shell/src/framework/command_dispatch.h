#pragma once

#include <string>
#include <string_view>

#include "framework/command.h"

namespace shell::framework {

// The refusal a page gets for a command it may not call.
std::string not_allowed_text(std::string_view name);
// The failure a page gets for a bare command that no handler knows.
std::string not_found_text(std::string_view name);

// Checks one call and dispatches it. Commands of a group ("group|name") have no grant in this shell and
// are refused; a bare command is carried out only for the top frame of a page of `local_origin`, and
// refused for every other caller. `reply` is called exactly once, possibly later and from a worker.
void dispatch_command(App& app, const CommandHandler& handler, std::string_view local_origin,
                      const CommandCall& call, CommandReply reply);

}  // namespace shell::framework
