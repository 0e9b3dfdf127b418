#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/app.h"
#include "framework/app_builder.h"
#include "framework/gtk/g_ref.h"
#include "framework/gtk/gtk_app.h"
#include "framework/gtk/gtk_window.h"
#include "framework/task_runner.h"
#include "framework/ui_task_queue.h"

namespace shell::framework::gtk {

// The GTK 3 + WebKitGTK application: owns the windows, the shared web context, the task runner and
// the queue of tasks sent to the UI thread.
class GtkApp final : public App, public RunnableApp {
 public:
  GtkApp(AppParts parts, AppConfig config);
  ~GtkApp() override;

  Result<void> initialise();
  int run() override;

  Result<Window*> build_window(WindowSpec spec) override;
  Window* find_window(std::string_view label) override;
  void run_on_ui_thread(std::function<void()> task) override;
  void spawn(std::function<void()> task) override;
  Result<void> launch_default_handler(std::string_view url) override;
  void exit(int status) override;
  const StateRegistry& state() const override { return parts_.state; }
  Facility* find_facility(std::string_view name) const override;

  // UI thread. An absolute URL for `url`: relative paths name local pages; an unparsable URL is an error.
  Result<std::string> absolute_url(std::string_view url) const;
  WebKitWebContext* web_context() const { return context_.get(); }
  const CommandHandler& commands() const { return parts_.commands; }
  const AppConfig& config() const { return config_; }
  GtkWindowImpl* window_of(WebKitWebView* view) const;
  void window_closing(GtkWindowImpl& window);
  void window_destroyed(GtkWindowImpl& window);
  void assert_on_ui_thread() const;

 private:
  static gboolean drain_ui_tasks(gpointer self) noexcept;
  static gboolean run_startup_hook(gpointer self) noexcept;
  void quit(int status);

  AppParts parts_;
  AppConfig config_;
  std::thread::id ui_thread_ = std::this_thread::get_id();
  TaskRunner runner_;
  GRef<WebKitWebContext> context_;
  std::map<std::string, std::unique_ptr<GtkWindowImpl>, std::less<>> windows_;
  std::vector<std::unique_ptr<GtkWindowImpl>> closed_windows_;  // freed on the next turn of the loop
  int status_ = 0;
  bool loop_running_ = false;

  UiTaskQueue ui_tasks_;
  std::vector<std::unique_ptr<ScopedSignal>> signals_;
};

}  // namespace shell::framework::gtk
