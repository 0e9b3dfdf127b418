#pragma once

#include <functional>
#include <string_view>

#include "framework/facility.h"
#include "framework/result.h"
#include "framework/state_registry.h"
#include "framework/window.h"
#include "framework/window_spec.h"

namespace shell::framework {

// The running application. Owned by the framework for the life of the process; handlers and tasks
// hold it by reference.
class App {
 public:
  virtual ~App() = default;
  // UI thread. Builds a window and its web view; the App owns it. A second window with a label that
  // is already open, or an unparsable URL, is an error.
  virtual Result<Window*> build_window(WindowSpec spec) = 0;
  // UI thread. nullptr when no open window has the label.
  virtual Window* find_window(std::string_view label) = 0;
  // Any thread. Runs `task` on the UI thread; dropped silently once the event loop has ended.
  virtual void run_on_ui_thread(std::function<void()> task) = 0;
  // Any thread. Runs `task` on a worker of the task runner.
  virtual void spawn(std::function<void()> task) = 0;
  // UI thread. Opens `url` with the desktop's default handler for its scheme.
  virtual Result<void> launch_default_handler(std::string_view url) = 0;
  // Any thread. Ends the event loop; the process then exits with `status`.
  virtual void exit(int status) = 0;
  // Any thread, after building. Managed state, looked up by type.
  virtual const StateRegistry& state() const = 0;
  // Any thread, after building. The registered facility of that name, or nullptr.
  virtual Facility* find_facility(std::string_view name) const = 0;
};

// The registered facility of type T (found by its name), or nullptr.
template <typename T>
T* find_facility(const App& app) {
  return dynamic_cast<T*>(app.find_facility(T::kName));
}

}  // namespace shell::framework
