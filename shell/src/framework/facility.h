#pragma once

#include <string_view>

#include "framework/result.h"

namespace shell::framework {

class App;
class Window;

// A platform service registered on the application. Facilities are initialised in the order they
// were registered, when the application is built; all three hooks run on the UI thread.
class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string_view name() const = 0;
  // An error makes building the application fail.
  virtual Result<void> initialise(App& app) = 0;
  // Right after every window has been built.
  virtual void window_built(Window&) {}
  // Right before a window goes away, from its close request.
  virtual void window_closing(Window&) {}
  // Once, after the event loop has ended.
  virtual void exiting() {}
};

}  // namespace shell::framework
