#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace shell::framework {

// A path in `folder` for a download the server calls `suggested_name` that names no existing file:
// "report.pdf", then "report (1).pdf", "report (2).pdf", ... Only the last path component of the
// suggestion is used, so a hostile name cannot leave the folder.
std::string free_download_path(std::string_view folder, std::string_view suggested_name,
                               const std::function<bool(const std::string&)>& exists);

}  // namespace shell::framework
