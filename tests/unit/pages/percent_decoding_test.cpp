/*
 * Checks that percent_decode turns only "%" followed by two hex digits, in either case, into a raw
 * byte, and leaves every other "%" and "+" untouched.
 */
#include "pages/percent_decoding.h"

#include <gtest/gtest.h>

namespace shell::pages {
namespace {

TEST(PercentDecoding, DecodesOnlyTwoHexDigits) {
  const struct {
    const char* in;
    std::string want;
  } cases[] = {
      {"assets%2Fbrand.css", "assets/brand.css"},
      {"%2e%2E", ".."},
      {"%", "%"},
      {"a%", "a%"},
      {"a%4", "a%4"},
      {"%zz%41", "%zzA"},
      {"%%41", "%A"},
      {"%00", std::string("\0", 1)},
      {"%C3%A9", "\xC3\xA9"},
      {"%FF", "\xFF"},  // raw bytes: repairing UTF-8 is the caller's choice
      {"+", "+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percent_decode(c.in), c.want);
  }
}

}  // namespace
}  // namespace shell::pages
