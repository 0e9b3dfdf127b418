/*
 * Makes per-response nonces from the kernel's random source and writes them as decimal text.
 */
#include "pages/nonce.h"

#include <cerrno>
#include <cstring>

#include <sys/random.h>

#include "framework/fatal.h"

namespace shell::pages {

std::uint64_t secure_nonce() {
  unsigned char bytes[sizeof(std::uint64_t)];
  size_t filled = 0;
  while (filled < sizeof bytes) {
    // getrandom may return fewer bytes than asked, so the loop keeps filling from where the last
    // call stopped, and EINTR retries.
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      framework::fatal("getrandom failed: cannot make a nonce for a local page");
    }
    filled += static_cast<size_t>(got);
  }
  std::uint64_t nonce = 0;
  std::memcpy(&nonce, bytes, sizeof nonce);
  return nonce;
}

std::string nonce_text(std::uint64_t nonce) {
  return std::to_string(nonce);
}

}  // namespace shell::pages
