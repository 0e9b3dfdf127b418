#pragma once

#include <atomic>
#include <memory>

namespace shell::startup {

// The shell's managed state. `revealed` is shared by the state registry, the load orchestration and
// the main window's page-load handler; it only ever changes by one atomic exchange to true.
struct AppState {
  std::shared_ptr<std::atomic<bool>> revealed = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace shell::startup
