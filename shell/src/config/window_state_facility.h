#pragma once

#include <string>

#include "framework/facility.h"

namespace shell::config {

// What the window-state facility tracks; every kind is on in this shell.
struct WindowStateSettings {
  bool size = true;
  bool position = true;
  bool maximized = true;
  bool visible = true;
  bool decorations = true;
  bool fullscreen = true;
  std::string file_name = ".window-state.json";
};

// Remembers the geometry and state of every window between runs.
class WindowStateFacility final : public framework::Facility {
 public:
  explicit WindowStateFacility(WindowStateSettings settings) : settings_(std::move(settings)) {}
  static constexpr std::string_view kName = "window-state";
  std::string_view name() const override { return kName; }
  framework::Result<void> initialise(framework::App&) override { return {}; }
  const WindowStateSettings& settings() const { return settings_; }

 private:
  WindowStateSettings settings_;
};

}  // namespace shell::config
