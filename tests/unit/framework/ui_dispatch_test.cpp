/*
 * Checks run_on_ui_thread_and_wait with FakeApp's real UiTaskQueue, where the test thread acts as
 * the event loop by draining. The worker blocks until its task has run, and gets an empty optional
 * when the loop ends first.
 */
#include "framework/ui_dispatch.h"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_app.h"

namespace shell::framework {
namespace {

TEST(UiDispatch, HandsTheResultBackToTheWaitingWorker) {
  testing::FakeApp app;
  std::optional<int> answer;
  std::thread worker([&] { answer = run_on_ui_thread_and_wait(app, [] { return 42; }); });
  while (app.drain_ui() == 0) std::this_thread::yield();
  worker.join();
  EXPECT_EQ(answer, 42);
}

TEST(UiDispatch, WaitingWorkerGetsNothingWhenTheLoopEndsFirst) {
  testing::FakeApp app;
  // Starts holding a value, so a false has_value proves the call itself returned nothing.
  std::optional<int> answer = 0;
  bool ran = false;
  std::thread worker([&] {
    answer = run_on_ui_thread_and_wait(app, [&] {
      ran = true;
      return 1;
    });
  });
  while (app.queued_ui_tasks() == 0) std::this_thread::yield();
  app.end_loop();  // drops the queued task, and with it the worker's promise
  worker.join();
  EXPECT_FALSE(answer.has_value());
  EXPECT_FALSE(ran);
}

TEST(UiDispatch, TasksSentAfterTheLoopEndedAreDropped) {
  testing::FakeApp app;
  app.end_loop();
  bool ran = false;
  app.run_on_ui_thread([&] { ran = true; });
  EXPECT_EQ(app.drain_ui(), 0);
  EXPECT_FALSE(ran);
  // Once the loop has ended, the call returns empty at once instead of blocking forever.
  EXPECT_FALSE(run_on_ui_thread_and_wait(app, [] { return 1; }).has_value());
}

}  // namespace
}  // namespace shell::framework
