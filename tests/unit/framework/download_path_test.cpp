/*
 * Checks that free_download_path keeps only the last component of the suggested name and counts up
 * until exists says the name is free.
 */
#include "framework/download_path.h"

#include <gtest/gtest.h>

#include <set>

namespace shell::framework {
namespace {

// The counter goes before the extension. With report.pdf and "report (1).pdf" taken, the result is
// "report (2).pdf"; "archive.tar.gz" becomes "archive (1).tar.gz". A leading dot is not an
// extension, so ".bashrc" gets the counter at the end, and an empty name or ".." falls back to
// "download".
TEST(DownloadPath, NeverNamesAnExistingFileAndStaysInTheFolder) {
  const std::set<std::string> existing = {"/dl/report.pdf", "/dl/report (1).pdf", "/dl/notes",
                                          "/dl/archive.tar.gz", "/dl/.bashrc"};
  const auto exists = [&](const std::string& p) { return existing.contains(p); };
  const struct {
    std::string_view suggested;
    std::string_view want;
  } cases[] = {
      {"new.pdf", "/dl/new.pdf"},
      {"report.pdf", "/dl/report (2).pdf"},
      {"notes", "/dl/notes (1)"},
      {"archive.tar.gz", "/dl/archive (1).tar.gz"},
      {".bashrc", "/dl/.bashrc (1)"},
      {"../../etc/passwd", "/dl/passwd"},  // only the last component of a hostile name
      {"..\\..\\evil.exe", "/dl/evil.exe"},
      {"..", "/dl/download"},
      {"", "/dl/download"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suggested);
    EXPECT_EQ(free_download_path("/dl", c.suggested, exists), c.want);
  }
}

}  // namespace
}  // namespace shell::framework
