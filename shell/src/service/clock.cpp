/*
 * Backs the load orchestration's Clock with the machine's steady clock and real sleeps, shared as
 * one process-wide instance.
 */
#include "service/clock.h"

#include <thread>

namespace shell::service {
namespace {

class SystemClock final : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void sleep_until(TimePoint when) override { std::this_thread::sleep_until(when); }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace shell::service
