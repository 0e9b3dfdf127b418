#pragma once

#include <functional>
#include <string>

#include "framework/result.h"

namespace shell::framework {

class App;

// One call from a page through the command bridge. `origin` and `top_frame` come from the engine,
// never from anything the page sent.
struct CommandCall {
  std::string name;
  std::string args_json;
  std::string origin;
  bool top_frame = false;
  std::string window_label;
};

// Answers one call with a JSON text or a rejection text. Callable once, from any thread.
using CommandReply = std::function<void(Result<std::string>)>;

// Returns false when it does not handle `call.name`; the framework then answers with its own error.
using CommandHandler = std::function<bool(App&, const CommandCall&, CommandReply)>;

}  // namespace shell::framework
