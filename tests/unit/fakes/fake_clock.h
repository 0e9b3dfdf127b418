#pragma once

#include <algorithm>
#include <mutex>

#include "service/clock.h"

namespace shell::testing {

// Time that passes only when someone sleeps: sleeping until a moment moves the clock there at once
// (never backwards), so two threads "sleeping" side by side end at the later of their moments.
class FakeClock : public service::Clock {
 public:
  TimePoint now() override {
    const std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep_until(TimePoint when) override {
    const std::lock_guard lock(mutex_);
    now_ = std::max(now_, when);
  }

 private:
  std::mutex mutex_;
  TimePoint now_{};
};

}  // namespace shell::testing
