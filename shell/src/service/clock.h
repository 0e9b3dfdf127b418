#pragma once

#include <chrono>

namespace shell::service {

// Time as the load orchestration sees it; tests replace it.
class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  virtual void sleep_until(TimePoint when) = 0;
};

// The steady clock of the machine.
Clock& system_clock();

}  // namespace shell::service
