/*
 * Prints a programming error to stderr and flushes it before aborting, so the message is not lost.
 */
#include "framework/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace shell::framework {

void fatal(std::string_view what) {
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace shell::framework
