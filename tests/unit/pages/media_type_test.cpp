#include "pages/media_type.h"

#include <string>

#include <gtest/gtest.h>

namespace shell::pages {
namespace {

TEST(MediaType, LeadingBytesDecideBeforeTheName) {
  const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
  const struct {
    const char* name;
    std::string body;
    const char* want;
  } cases[] = {
      {"logo.png", png, "image/png"},
      {"logo", png, "image/png"},
      {"brand.css", png, "image/png"},  // the bytes win over the extension
      {"error", "<!DOCTYPE html>\n<html>", "text/html"},
      {"page.txt", "  \n<HTML>", "text/html"},  // white space first, any case
      {"brand.css", ":root { color: red; }", "text/css"},
      {"brand.css", "<a-thing> { }", "text/css"},         // "<a" is an HTML start only before a blank or ">"
      {"brand.css", "\xEF\xBB\xBF:root {}", "text/css"},  // a BOM means text/plain, which does not decide
      {"icon.svg", "<!-- c --><svg/>", "image/svg+xml"},  // an .svg name is never sniffed
      {"icon.SVG", "<html ", "image/svg+xml"},
      {"notes", "plain words", "text/html"},        // no extension
      {"archive.xyz", "plain words", "text/html"},  // unknown extension
      {"a.b/c", "plain words", "text/html"},
      {"Brand.CSS", "x{}", "text/css"},
      {"photo", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"anim", "GIF89a....", "image/gif"},
      {"img", std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(media_type_of(c.name, c.body), c.want);
  }
}

}  // namespace
}  // namespace shell::pages
