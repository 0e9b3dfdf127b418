#include "framework/gtk/gtk_app.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "framework/fatal.h"
#include "framework/gtk/gtk_app_impl.h"
#include "framework/gtk/gtk_web_context.h"
#include "pages/local_scheme.h"

namespace shell::framework::gtk {
namespace {

// The framework's own report of a start-up hook that failed.
constexpr std::string_view kStartupFailed = "failed to start the application: ";

}  // namespace

Result<std::unique_ptr<RunnableApp>> build_gtk_app(AppParts parts, AppConfig config) {
  // Under a Wayland session XWayland lets the shell place, centre and restore its windows.
  gdk_set_allowed_backends("x11,wayland");
  g_set_prgname("kestrova-ai-desktop");  // before GTK starts: it names the window class
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return Error{std::string("cannot open display: ") + (display ? display : "(DISPLAY is not set)")};
  }
  g_set_application_name(config.product_name.c_str());
  auto app = std::make_unique<GtkApp>(std::move(parts), std::move(config));
  if (Result<void> ready = app->initialise(); !ready) return ready.error();
  return std::unique_ptr<RunnableApp>(std::move(app));
}

GtkApp::GtkApp(AppParts parts, AppConfig config)
    : parts_(std::move(parts)),
      config_(std::move(config)),
      // Always deferred to an idle turn of the loop, also on the UI thread itself: callers may be inside a
      // handler of the object a task frees.
      ui_tasks_([this] { g_idle_add_full(G_PRIORITY_DEFAULT, &GtkApp::drain_ui_tasks, this, nullptr); }) {}

GtkApp::~GtkApp() {
  signals_.clear();
  closed_windows_.clear();
  windows_.clear();
}

Result<void> GtkApp::initialise() {
  context_ = make_web_context(*this, signals_);
  for (const auto& facility : parts_.facilities) {
    if (Result<void> ready = facility->initialise(*this); !ready) {
      return Error{std::string(facility->name()) + ": " + ready.error().message};
    }
  }
  return {};
}

int GtkApp::run() {
  g_idle_add(&GtkApp::run_startup_hook, this);
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  ui_tasks_.close();  // tasks sent from now on are dropped, and so are the queued ones
  for (const auto& facility : parts_.facilities) facility->exiting();
  if (runner_.busy()) {
    // A worker may still wait on the network. Ending the process now keeps it from running into
    // library teardown (OpenSSL's exit handlers) while it is still inside libcurl.
    std::fflush(nullptr);
    std::_Exit(status_);
  }
  return status_;
}

gboolean GtkApp::run_startup_hook(gpointer data) noexcept {
  auto* self = static_cast<GtkApp*>(data);
  if (self->parts_.startup) {
    if (Result<void> started = self->parts_.startup(*self); !started) {
      std::fprintf(stderr, "%.*s%s\n", static_cast<int>(kStartupFailed.size()), kStartupFailed.data(),
                   started.error().message.c_str());
      self->quit(1);
      return G_SOURCE_REMOVE;
    }
  }
  if (self->windows_.empty()) self->quit(self->status_);
  return G_SOURCE_REMOVE;
}

Result<Window*> GtkApp::build_window(WindowSpec spec) {
  assert_on_ui_thread();
  if (spec.label.empty()) return Error{"a window needs a label"};
  if (windows_.contains(spec.label)) return Error{"a window labelled '" + spec.label + "' already exists"};
  Result<std::string> url = absolute_url(spec.url);
  if (!url) return url.error();
  std::string origin = pages::window_origin_of(url.value());
  std::string label = spec.label;
  auto window = std::make_unique<GtkWindowImpl>(*this, std::move(spec), url.value(), std::move(origin));
  GtkWindowImpl& built = *window;
  windows_.emplace(std::move(label), std::move(window));
  for (const auto& facility : parts_.facilities) facility->window_built(built);
  built.load_first_page();
  return static_cast<Window*>(&built);
}

Window* GtkApp::find_window(std::string_view label) {
  assert_on_ui_thread();
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

GtkWindowImpl* GtkApp::window_of(WebKitWebView* view) const {
  for (const auto& [label, window] : windows_) {
    if (window->web_view() == view) return window.get();
  }
  return nullptr;
}

Result<std::string> GtkApp::absolute_url(std::string_view url) const {
  std::string absolute = pages::resolve_page_url(url);  // a local page's path becomes its local URL
  GError* raw = nullptr;
  GUri* parsed = g_uri_parse(absolute.c_str(), G_URI_FLAGS_NONE, &raw);
  const GErrorPtr error(raw);
  if (!parsed) return Error{"invalid URL '" + absolute + "': " + error->message};
  g_uri_unref(parsed);
  return absolute;
}

void GtkApp::window_closing(GtkWindowImpl& window) {
  for (const auto& facility : parts_.facilities) facility->window_closing(window);
}

void GtkApp::window_destroyed(GtkWindowImpl& window) {
  const auto it = windows_.find(window.label());
  if (it == windows_.end() || it->second.get() != &window) return;
  // The window is inside one of its own signal handlers: free it on the next turn of the loop.
  closed_windows_.push_back(std::move(it->second));
  windows_.erase(it);
  run_on_ui_thread([this] { closed_windows_.clear(); });
  if (windows_.empty() && loop_running_) quit(status_);
}

void GtkApp::run_on_ui_thread(std::function<void()> task) {
  ui_tasks_.post(std::move(task));
}

gboolean GtkApp::drain_ui_tasks(gpointer data) noexcept {
  static_cast<GtkApp*>(data)->ui_tasks_.run_pending();
  return G_SOURCE_REMOVE;
}

Facility* GtkApp::find_facility(std::string_view name) const {
  for (const auto& facility : parts_.facilities) {
    if (facility->name() == name) return facility.get();
  }
  return nullptr;
}

void GtkApp::spawn(std::function<void()> task) {
  runner_.post(std::move(task));
}

Result<void> GtkApp::launch_default_handler(std::string_view url) {
  assert_on_ui_thread();
  GError* raw = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &raw);
  GErrorPtr error(raw);
  if (!launched) return Error{error ? error->message : "no handler for " + std::string(url)};
  return {};
}

void GtkApp::exit(int status) {
  run_on_ui_thread([this, status] { quit(status); });
}

void GtkApp::quit(int status) {
  status_ = status;
  if (loop_running_ && gtk_main_level() > 0) gtk_main_quit();
}

void GtkApp::assert_on_ui_thread() const {
#ifndef NDEBUG
  if (std::this_thread::get_id() != ui_thread_) fatal("a window or web view was used off the UI thread");
#endif
}

}  // namespace shell::framework::gtk
