#pragma once

#include <string>

#include "framework/app.h"

namespace e2e {

// Reads commands from the named pipe at `path` (one per line) and answers each on stdout as
// "result <id> <json>":
//   <id> eval <label> <body>   runs <body> as an async function in a private script world of the
//                              window's page (the DOM is shared, page scripts cannot interfere) and
//                              answers its value as JSON, or {"error": text}
//   <id> url <label>           answers the address the window shows, or null without such a window
void start_control_channel(shell::framework::App& app, const std::string& path);

}  // namespace e2e
