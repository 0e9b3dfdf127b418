/*
 * Tests run_load_orchestration with a fake clock, so time only advances when code sleeps on it.
 * The orchestrate helper runs the orchestration with a probe that advances the clock by a chosen
 * delay before answering. It records how much fake time passed, then drains the UI queue so the
 * posted window build can run. The tests fix the minimum splash time and which page opens.
 */
#include "service/load_orchestration.h"

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "fakes/fake_clock.h"

namespace shell::service {
namespace {

using namespace std::chrono_literals;

// built_after is the fake time elapsed when the orchestration returns; destination is the URL of
// the first built window, or empty if none was built.
struct Outcome {
  std::chrono::milliseconds built_after;
  std::string destination;
};

// Runs the orchestration against a probe that answers `reachable` after `delay`.
Outcome orchestrate(bool reachable, std::chrono::milliseconds delay) {
  testing::FakeApp app;
  testing::FakeClock clock;
  const auto start = clock.now();
  run_load_orchestration(
      app, std::make_shared<std::atomic<bool>>(false),
      [&] {
        clock.sleep_until(start + delay);
        return reachable;
      },
      clock);
  // Measured before drain_ui, because the build only happens when the UI queue is drained.
  const auto built_after = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
  EXPECT_TRUE(app.built_specs.empty()) << "the window is built on the UI thread, not by the task";
  app.drain_ui();
  EXPECT_EQ(app.built_specs.size(), 1u);
  return {built_after, app.built_specs.empty() ? "" : app.built_specs[0].url};
}

// The probe answers at 100 ms, yet the build waits until 900 ms. The minimum splash time is
// measured from the start, not added to the probe time, which would give 1000 ms.
TEST(LoadOrchestration, FastAnswerOpensTheServiceAfterTheMinimumSplashTime) {
  const Outcome outcome = orchestrate(true, 100ms);
  EXPECT_EQ(outcome.built_after, 900ms);
  EXPECT_EQ(outcome.destination, "https://app.kestrova.test/");
}

// At 4200 ms the probe is past the minimum, so the build follows the probe's answer with no extra
// wait.
TEST(LoadOrchestration, SlowAnswerOpensWhenTheProbeAnswers) {
  const Outcome outcome = orchestrate(true, 4200ms);
  EXPECT_EQ(outcome.built_after, 4200ms);
  EXPECT_EQ(outcome.destination, "https://app.kestrova.test/");
}

// An unreachable service opens the bare relative page "error.html", not the service URL.
TEST(LoadOrchestration, UnreachableServiceOpensTheOfflinePage) {
  const Outcome outcome = orchestrate(false, 6000ms);
  EXPECT_EQ(outcome.built_after, 6000ms);
  EXPECT_EQ(outcome.destination, "error.html");
}

// The loop ends before the orchestration runs, so even after draining the UI queue no window is
// built.
TEST(LoadOrchestration, NothingIsBuiltOnceTheLoopHasEnded) {
  testing::FakeApp app;
  testing::FakeClock clock;
  app.end_loop();
  run_load_orchestration(
      app, std::make_shared<std::atomic<bool>>(false), [] { return true; }, clock);
  app.drain_ui();
  EXPECT_TRUE(app.built_specs.empty());
}

}  // namespace
}  // namespace shell::service
