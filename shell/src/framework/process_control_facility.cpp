/*
 * Keeps the App from initialise so exit can end it; before initialise, exit does nothing.
 */
#include "framework/process_control_facility.h"

#include "framework/app.h"

namespace shell::framework {

Result<void> ProcessControlFacility::initialise(App& app) {
  app_ = &app;
  return {};
}

void ProcessControlFacility::exit(int status) {
  if (app_) app_->exit(status);
}

}  // namespace shell::framework
