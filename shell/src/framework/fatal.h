#pragma once

#include <string_view>

namespace shell::framework {

// A programming error: prints what broke to stderr and aborts the process.
[[noreturn]] void fatal(std::string_view what);

}  // namespace shell::framework
