/*
 * Picks a download path that names no existing file. The suggestion is cut down to its last
 * component, and each clash gets a number.
 */
#include "framework/download_path.h"

namespace shell::framework {
namespace {

std::string safe_file_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
  // An empty, "." or ".." name would point at the folder or its parent, so "download" replaces it.
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

}  // namespace

std::string free_download_path(std::string_view folder, std::string_view suggested_name,
                               const std::function<bool(const std::string&)>& exists) {
  const std::string name = safe_file_name(suggested_name);
  std::string base = std::string(folder);
  if (base.empty() || base.back() != '/') base += '/';
  // "archive.tar.gz" numbers as "archive (1).tar.gz"; a leading dot is part of the stem.
  const auto dot = name.find('.', 1);
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  std::string candidate = base + name;
  // Only the exists callback ends the loop. For example, if report.pdf is taken, the next try is
  // report (1).pdf, then report (2).pdf.
  for (int n = 1; exists(candidate); ++n) {
    candidate = base + stem + " (" + std::to_string(n) + ")" + extension;
  }
  return candidate;
}

}  // namespace shell::framework
