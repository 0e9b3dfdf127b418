#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace shell::framework {

// A small pool of detached worker threads. Tasks may block (a probe waits up to its deadline), so a
// task never runs on the UI thread. The pool is never joined: the process may end while a task still
// waits on the network, and `busy()` tells the caller whether that is the case.
class TaskRunner {
 public:
  explicit TaskRunner(std::size_t workers = 4);
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Any thread. Runs `task` on a worker; tasks start in the order they were posted.
  void post(std::function<void()> task);
  // Any thread. True while a task is queued or running.
  bool busy() const;

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t running = 0;
  };
  static void work(const std::shared_ptr<Shared>& shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace shell::framework
