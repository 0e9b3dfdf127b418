/*
 * Workers and the runner share one queue, mutex and running count through a shared_ptr that every
 * thread also holds, so that state outlives the TaskRunner. post fills the queue, and busy reads
 * both the queue and the count under the same lock.
 */
#include "framework/task_runner.h"

#include <thread>

namespace shell::framework {

TaskRunner::TaskRunner(std::size_t workers) : shared_(std::make_shared<Shared>()) {
  // Each detached thread captures its own copy of the shared_ptr, so destroying the runner never
  // frees state that a worker still waits on.
  for (std::size_t i = 0; i < workers; ++i) std::thread([shared = shared_] { work(shared); }).detach();
}

void TaskRunner::post(std::function<void()> task) {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(std::move(task));
  }
  shared_->wake.notify_one();
}

bool TaskRunner::busy() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->running > 0 || !shared_->queue.empty();
}

void TaskRunner::work(const std::shared_ptr<Shared>& shared) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(shared->mutex);
      shared->wake.wait(lock, [&] { return !shared->queue.empty(); });
      task = std::move(shared->queue.front());
      shared->queue.pop_front();
      ++shared->running;
    }
    task();
    task = nullptr;  // release captures before the task counts as done
    const std::lock_guard lock(shared->mutex);
    --shared->running;
  }
}

}  // namespace shell::framework
