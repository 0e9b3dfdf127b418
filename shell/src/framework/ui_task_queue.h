#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace shell::framework {

// The tasks sent to the UI thread. Any thread may post; the UI thread runs them in order. Once the event
// loop has ended the queue is closed: queued tasks are dropped (destroying what they hold, so a worker
// waiting on one of them is released) and later posts are dropped silently.
class UiTaskQueue {
 public:
  // `wake` is called, on the posting thread, when a task arrives in an empty queue.
  explicit UiTaskQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  void post(std::function<void()> task);
  // UI thread. Runs the tasks queued so far, in order; returns how many ran.
  int run_pending();
  // UI thread, once the event loop has ended.
  void close();
  // Any thread. How many tasks wait to run.
  std::size_t pending() const;

 private:
  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
};

}  // namespace shell::framework
