#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/gtk/g_ref.h"
#include "framework/window.h"
#include "framework/window_spec.h"

namespace shell::framework::gtk {

class GtkApp;

// One top-level GtkWindow holding one WebKitWebView. GTK owns the GtkWindow; this object destroys it
// once, unless it is already gone.
class GtkWindowImpl final : public Window {
 public:
  // UI thread. `url` is already resolved to an absolute URL.
  GtkWindowImpl(GtkApp& app, WindowSpec spec, std::string url, std::string window_origin);
  ~GtkWindowImpl() override;

  const std::string& label() const override { return spec_.label; }
  std::string url() const override;
  Result<void> navigate(std::string_view url) override;
  Result<void> show() override;
  Result<void> focus() override;
  Result<void> close() override;

  // Starts loading the first URL; called once, after facilities have seen the new window.
  void load_first_page();
  const WindowHandlers& handlers() const { return spec_.handlers; }
  const std::string& window_origin() const { return window_origin_; }
  WebKitWebView* web_view() const { return view_; }
  GtkApp& app() const { return app_; }
  bool gone() const { return window_ == nullptr; }

  // Signal entry points (see gtk_window.cpp).
  void handle_destroyed();
  void handle_delete();
  void apply_fallback_shape();
  void reload_after_crash();

 private:
  void configure_window();
  void configure_view();

  GtkApp& app_;
  WindowSpec spec_;
  std::string first_url_;
  std::string window_origin_;
  GtkWidget* window_ = nullptr;    // owned by GTK; nulled by the destroy signal
  WebKitWebView* view_ = nullptr;  // owned by window_
  std::optional<std::chrono::steady_clock::time_point> last_crash_reload_;
  std::vector<std::unique_ptr<ScopedSignal>> signals_;  // after what they point at
};

}  // namespace shell::framework::gtk
