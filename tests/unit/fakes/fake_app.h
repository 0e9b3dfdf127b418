#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_window.h"
#include "framework/app.h"
#include "framework/command.h"
#include "framework/ui_task_queue.h"

namespace shell::testing {

inline framework::WindowSpec labelled(std::string label) {
  framework::WindowSpec spec;
  spec.label = std::move(label);
  return spec;
}

inline framework::CommandCall command(std::string name, std::string origin = "", bool top_frame = true,
                                      std::string args_json = "{}") {
  framework::CommandCall call;
  call.name = std::move(name);
  call.origin = std::move(origin);
  call.top_frame = top_frame;
  call.args_json = std::move(args_json);
  return call;
}

// An App without a display. Tasks sent to the UI thread go through the real UiTaskQueue and wait until the
// test drains them; spawned tasks queue separately. Windows are FakeWindows.
class FakeApp : public framework::App {
 public:
  framework::Result<framework::Window*> build_window(framework::WindowSpec spec) override {
    ++build_attempts;
    if (!fail_next_build.empty()) {
      std::string reason = std::exchange(fail_next_build, "");
      return framework::Error{reason};
    }
    if (windows_.contains(spec.label))
      return framework::Error{"a window labelled '" + spec.label + "' exists"};
    auto window = std::make_unique<FakeWindow>(spec.label, journal);
    FakeWindow* raw = window.get();
    built_specs.push_back(spec);
    windows_[spec.label] = std::move(window);
    return static_cast<framework::Window*>(raw);
  }
  framework::Window* find_window(std::string_view label) override {
    const auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }
  FakeWindow* fake_window(std::string_view label) { return static_cast<FakeWindow*>(find_window(label)); }
  void remove_window(std::string_view label) { windows_.erase(std::string(label)); }

  void run_on_ui_thread(std::function<void()> task) override { ui_tasks_.post(std::move(task)); }
  void spawn(std::function<void()> task) override {
    const std::lock_guard lock(mutex_);
    spawned_.push_back(std::move(task));
  }
  framework::Result<void> launch_default_handler(std::string_view url) override {
    launched.emplace_back(url);
    return {};
  }
  void exit(int status) override { exit_status = status; }
  const framework::StateRegistry& state() const override { return registry; }
  framework::Facility* find_facility(std::string_view name) const override {
    for (const auto& facility : facilities) {
      if (facility->name() == name) return facility.get();
    }
    return nullptr;
  }
  // Registers and initialises a facility, as building the application does.
  template <typename T>
  T& add_facility() {
    facilities.push_back(std::make_unique<T>());
    (void)facilities.back()->initialise(*this);
    return static_cast<T&>(*facilities.back());
  }

  // Runs the queued UI tasks (and those they queue) until none is left; returns how many ran.
  int drain_ui() {
    int ran = 0;
    for (int batch = ui_tasks_.run_pending(); batch > 0; batch = ui_tasks_.run_pending()) ran += batch;
    return ran;
  }
  // Runs spawned tasks one after the other on the calling thread.
  int run_spawned() {
    int ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        const std::lock_guard lock(mutex_);
        if (spawned_.empty()) return ran;
        task = std::move(spawned_.front());
        spawned_.pop_front();
      }
      task();
      ++ran;
    }
  }
  // The event loop ends: queued UI tasks are dropped and later ones never queue.
  void end_loop() { ui_tasks_.close(); }
  std::size_t queued_ui_tasks() const { return ui_tasks_.pending(); }

  framework::StateRegistry registry;
  std::vector<std::unique_ptr<framework::Facility>> facilities;
  std::vector<framework::WindowSpec> built_specs;
  std::vector<std::string> launched;
  std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
  std::string fail_next_build;
  int build_attempts = 0;
  int exit_status = -1;

 private:
  std::mutex mutex_;
  framework::UiTaskQueue ui_tasks_{nullptr};  // the real queue; the test is the event loop
  std::deque<std::function<void()>> spawned_;
  std::map<std::string, std::unique_ptr<FakeWindow>> windows_;
};

}  // namespace shell::testing
