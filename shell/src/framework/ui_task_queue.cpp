#include "framework/ui_task_queue.h"

namespace shell::framework {

void UiTaskQueue::post(std::function<void()> task) {
  bool first = false;
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return;  // dropped silently: nobody is left to run it
    first = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  if (first && wake_) wake_();
}

int UiTaskQueue::run_pending() {
  std::deque<std::function<void()>> batch;
  {
    const std::lock_guard lock(mutex_);
    batch.swap(tasks_);
  }
  // Tasks posted while these run wait for the next wake, so a task that posts itself cannot starve the
  // event loop.
  for (auto& task : batch) task();
  return static_cast<int>(batch.size());
}

void UiTaskQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }
  // The dropped tasks are destroyed here, outside the lock: their captures' destructors (a broken
  // promise) may wake waiting workers.
}

std::size_t UiTaskQueue::pending() const {
  const std::lock_guard lock(mutex_);
  return tasks_.size();
}

}  // namespace shell::framework
