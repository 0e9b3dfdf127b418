/*
 * Checks UiTaskQueue. The wake callback fires only when a post finds the queue empty. run_pending
 * runs, in order, only the tasks queued when it started. close releases the queued tasks at once
 * and refuses every later one.
 */
#include "framework/ui_task_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace shell::framework {
namespace {

TEST(UiTaskQueue, WakesOnceForAnEmptyQueueAndRunsTasksInOrder) {
  int wakes = 0;
  UiTaskQueue queue([&] { ++wakes; });
  std::vector<std::string> ran;
  queue.post([&] { ran.push_back("a"); });
  queue.post([&] { ran.push_back("b"); });
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(queue.run_pending(), 2);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  queue.post([&] { ran.push_back("c"); });
  // run_pending left the queue empty, so this post wakes the loop a second time.
  EXPECT_EQ(wakes, 2);
}

TEST(UiTaskQueue, ATaskPostedByATaskWaitsForTheNextTurn) {
  int wakes = 0;
  UiTaskQueue queue([&] { ++wakes; });
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    // The task re-posts itself. If run_pending also ran tasks posted during its run, it would
    // never return.
    queue.post(again);
  };
  queue.post(again);
  EXPECT_EQ(queue.run_pending(), 1);  // the loop gets a turn between runs
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(queue.pending(), 1u);
  // The running task was already off the queue, so its re-post found the queue empty and woke
  // again.
  EXPECT_EQ(wakes, 2);
}

TEST(UiTaskQueue, ClosingDropsQueuedTasksWithTheirCapturesAndEveryLaterOne) {
  UiTaskQueue queue(nullptr);
  auto held = std::make_shared<int>(1);
  bool ran = false;
  queue.post([held, &ran] { ran = true; });
  // One reference is the local, the other the copy captured in the queued task.
  EXPECT_EQ(held.use_count(), 2);
  queue.close();
  EXPECT_EQ(held.use_count(), 1);  // released at once, not when the queue goes away
  queue.post([&ran] { ran = true; });
  EXPECT_EQ(queue.run_pending(), 0);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace shell::framework
