#include "pages/nonce.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace shell::pages {
namespace {

TEST(Nonce, NonceTextIsDecimalWithoutLeadingZeros) {
  EXPECT_EQ(nonce_text(0), "0");
  EXPECT_EQ(nonce_text(42), "42");
  EXPECT_EQ(nonce_text(UINT64_MAX), "18446744073709551615");
}

TEST(Nonce, SecureNoncesDoNotRepeat) {
  // Equal draws from a working 64-bit random source are practically impossible; a source stuck on
  // one value (or on zero) fails here.
  const auto a = secure_nonce();
  const auto b = secure_nonce();
  const auto c = secure_nonce();
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_NE(a, c);
}

}  // namespace
}  // namespace shell::pages
