/*
 * Builds the texts that pages receive for refused and unknown commands, and checks each bridge
 * call before it reaches the handler.
 */
#include "framework/command_dispatch.h"

namespace shell::framework {

std::string not_allowed_text(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

void dispatch_command(App& app, const CommandHandler& handler, std::string_view local_origin,
                      const CommandCall& call, CommandReply reply) {
  const bool group_command = call.name.find('|') != std::string::npos;
  // Both conditions must hold, so a subframe of the local origin is refused as well.
  const bool local_caller = call.top_frame && call.origin == local_origin;
  if (group_command || !local_caller) {
    reply(Error{not_allowed_text(call.name)});
    return;
  }
  // An empty handler counts as not handling the name.
  if (!handler || !handler(app, call, reply)) reply(Error{not_found_text(call.name)});
}

}  // namespace shell::framework
