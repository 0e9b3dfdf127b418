#pragma once

#include <string_view>

namespace shell::config {

// The settings this executable was built with (CMake cache variables APP_ORIGIN, APP_DOMAIN and
// PROBE_CA_BUNDLE); the only global of the program. The production and end-to-end executables share
// all other code and differ only in the translation unit that defines this function.
struct BuildSettings {
  std::string_view app_origin;       // "https://app.kestrova.ai": https, lower-case host, nothing else
  std::string_view app_domain;       // "kestrova.ai": the host of app_origin equals it or ends in ".<it>"
  std::string_view probe_ca_bundle;  // PEM text: the only roots the connectivity probe trusts
};

const BuildSettings& build_settings();

}  // namespace shell::config
