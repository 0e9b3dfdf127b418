#pragma once

#include "framework/facility.h"

namespace shell::framework {

// Ends the application on request. Pages reach it only through commands that the shell's permissions
// grant to no page.
class ProcessControlFacility final : public Facility {
 public:
  static constexpr std::string_view kName = "process-control";
  std::string_view name() const override { return kName; }
  Result<void> initialise(App& app) override;
  // Any thread. Ends the event loop; the process exits with `status`.
  void exit(int status);

 private:
  App* app_ = nullptr;
};

}  // namespace shell::framework
