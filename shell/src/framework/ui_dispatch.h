#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>

#include "framework/app.h"

namespace shell::framework {

// Worker threads only. Runs `task` on the UI thread and waits for its result. Empty when the task
// was dropped because the event loop has ended.
template <typename F, typename T = std::invoke_result_t<F>>
std::optional<T> run_on_ui_thread_and_wait(App& app, F task) {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> future = promise->get_future();
  // The task owns the only reference to the promise, so dropping the task breaks the promise.
  app.run_on_ui_thread(
      [promise = std::move(promise), task = std::move(task)]() mutable { promise->set_value(task()); });
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the dispatch dropped the task, and with it the promise
  }
}

}  // namespace shell::framework
