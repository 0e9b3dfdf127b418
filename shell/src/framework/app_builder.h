#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/command.h"
#include "framework/facility.h"
#include "framework/result.h"
#include "framework/state_registry.h"

namespace shell::framework {

using StartupHook = std::function<Result<void>(App&)>;

// The identity the framework needs to build an application.
struct AppConfig {
  std::string product_name;
  std::string identifier;  // names the app-private data and cache folders
  std::string version;
};

// What an application is built from, in order of registration.
struct AppParts {
  std::vector<std::unique_ptr<Facility>> facilities;
  StateRegistry state;
  CommandHandler commands;
  StartupHook startup;
};

// An application that has been built and can run its event loop.
class RunnableApp {
 public:
  virtual ~RunnableApp() = default;
  // Runs the event loop until the last window has closed or the application exits; returns the
  // process status. The start-up hook runs once, when the loop is ready; its error is reported on
  // stderr and ends the loop with status 1.
  virtual int run() = 0;
};

// Turns registrations into a runnable application; an error means building failed.
using AppFactory = std::function<Result<std::unique_ptr<RunnableApp>>(AppParts, AppConfig)>;

// Collects registrations; a backend (framework/gtk) turns them into a running application.
class AppBuilder {
 public:
  AppBuilder& facility(std::unique_ptr<Facility> facility) {
    parts_.facilities.push_back(std::move(facility));
    return *this;
  }
  template <typename T>
  AppBuilder& manage(std::shared_ptr<T> state) {
    parts_.state.manage(std::move(state));
    return *this;
  }
  AppBuilder& commands(CommandHandler handler) {
    parts_.commands = std::move(handler);
    return *this;
  }
  AppBuilder& setup(StartupHook hook) {
    parts_.startup = std::move(hook);
    return *this;
  }
  const StartupHook& startup() const { return parts_.startup; }
  AppParts take() && { return std::move(parts_); }

 private:
  AppParts parts_;
};

}  // namespace shell::framework
