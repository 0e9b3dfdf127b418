#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace shell::pages {

// Produces the number behind one nonce. Production reads the system's secure random source; tests
// substitute a counter to see where each nonce went.
using NonceSource = std::function<std::uint64_t()>;

// 8 bytes from getrandom(2), read as one unsigned 64-bit number in the machine's byte order. Any
// thread. Aborts when the system cannot supply random bytes: a guessable nonce defeats the policy.
std::uint64_t secure_nonce();

// The decimal text of a nonce, without leading zeros.
std::string nonce_text(std::uint64_t nonce);

}  // namespace shell::pages
