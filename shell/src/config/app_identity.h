/*
 * The product's name, version and identifier, fixed at compile time for the whole shell.
 */
#pragma once

#include <string_view>

namespace shell::config {

inline constexpr std::string_view kProductName = "Kestrova AI";
inline constexpr std::string_view kVersion = "1.0.0";
inline constexpr std::string_view kIdentifier = "ai.kestrova.desktop";

}  // namespace shell::config
