// The end-to-end shell: the production shell built for the bed's service origin, plus test hooks that
// exist only in this executable. KV_E2E_HOOK selects them (";"-separated):
//   open-main=<url>       start with the splash window and build the main window at <url> through
//                         open_main_window, instead of letting the load orchestration choose
//   show-main-after=<ms>  show the main window <ms> after it was built
//   fail-splash           occupy the splash window's label first, so that building the splash fails
// KV_E2E_CONTROL names a pipe of commands for looking into the pages (e2e_control.h).
// Hook progress goes to stdout, never stderr, so stderr stays what the shell itself writes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "e2e_control.h"
#include "framework/gtk/gtk_app.h"
#include "startup/app_state.h"
#include "startup/run_shell.h"
#include "startup/windows.h"

namespace {

using shell::framework::App;
using shell::framework::Result;

struct Hooks {
  std::string open_main;
  int show_main_after_ms = -1;
  bool fail_splash = false;
};

Hooks read_hooks() {
  Hooks hooks;
  const char* raw = std::getenv("KV_E2E_HOOK");
  std::string_view rest = raw ? raw : "";
  while (!rest.empty()) {
    const auto end = rest.find(';');
    const std::string_view item = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const auto eq = item.find('=');
    const std::string_view key = item.substr(0, eq);
    const std::string value(eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1));
    if (key == "open-main") hooks.open_main = value;
    if (key == "show-main-after") hooks.show_main_after_ms = std::stoi(value);
    if (key == "fail-splash") hooks.fail_splash = true;
  }
  return hooks;
}

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void run_after_start(App& app, const Hooks& hooks) {
  if (hooks.open_main.empty()) return;
  shell::startup::open_main_window(app, hooks.open_main,
                                   app.state().get<shell::startup::AppState>().revealed);
  if (app.find_window(shell::startup::kMainLabel) == nullptr) return;
  say("main-built");
  if (hooks.show_main_after_ms < 0) return;
  app.spawn([&app, ms = hooks.show_main_after_ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    app.run_on_ui_thread([&app] {
      if (auto* main = app.find_window(shell::startup::kMainLabel)) (void)main->show();
      say("main-shown");
    });
  });
}

}  // namespace

int main() {
  const Hooks hooks = read_hooks();
  shell::framework::AppBuilder builder = shell::startup::make_shell_builder();
  builder.setup([hooks, original = builder.startup()](App& app) -> Result<void> {
    if (const char* control = std::getenv("KV_E2E_CONTROL")) e2e::start_control_channel(app, control);
    if (hooks.fail_splash) {
      shell::framework::WindowSpec squatter;
      squatter.label = std::string(shell::startup::kSplashLabel);
      squatter.url = "about:blank";
      squatter.visible = false;
      (void)app.build_window(std::move(squatter));
    }
    if (hooks.open_main.empty()) return original(app);
    if (Result<void> splash = shell::startup::build_splash_window(app); !splash) return splash;
    run_after_start(app, hooks);
    return {};
  });
  return shell::startup::run_shell(std::move(builder), shell::framework::gtk::build_gtk_app);
}
