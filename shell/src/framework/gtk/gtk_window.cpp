/*
 * Owns one top-level GTK window holding one web view, built from a WindowSpec, and routes GTK and
 * WebKit signals into member methods through ScopedSignal entries kept in `signals_`. The destroy
 * signal nulls `window_` and `view_`, so every public action checks `window_` first and reports a
 * closed window instead of touching freed widgets. Closing and destruction are forwarded to
 * GtkApp, and transparent windows with a corner radius are cut to a rounded shape whenever the
 * screen has no compositor. The constructor loads nothing; `load_first_page` must be called
 * afterwards.
 */
#include "framework/gtk/gtk_window.h"

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "framework/gtk/gtk_app.h"
#include "framework/gtk/gtk_app_impl.h"
#include "framework/gtk/gtk_page_scripts.h"
#include "framework/gtk/gtk_window_policy.h"

namespace shell::framework::gtk {
namespace {

void on_window_destroy(GtkWidget*, gpointer user_data) noexcept {
  static_cast<GtkWindowImpl*>(user_data)->handle_destroyed();
}

// Tells the app the window is closing while the widget is still alive, before GTK destroys it.
gboolean on_window_delete_event(GtkWidget*, GdkEvent*, gpointer user_data) noexcept {
  static_cast<GtkWindowImpl*>(user_data)->handle_delete();
  return FALSE;  // not handled: GTK goes on and destroys the window
}

// The shape is applied at realize and again whenever compositing toggles, since a compositor can
// start or stop while the window is open.
void on_window_realize(GtkWidget*, gpointer user_data) noexcept {
  static_cast<GtkWindowImpl*>(user_data)->apply_fallback_shape();
}

void on_screen_composited_changed(GdkScreen*, gpointer user_data) noexcept {
  static_cast<GtkWindowImpl*>(user_data)->apply_fallback_shape();
}

void on_view_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer user_data) noexcept {
  auto* self = static_cast<GtkWindowImpl*>(user_data);
  const auto& handler = self->handlers().page_load;
  if (!handler) return;
  const char* uri = webkit_web_view_get_uri(view);
  // Only the Started and Finished events reach the handler; a view with no URI yet reports "".
  if (event == WEBKIT_LOAD_STARTED) handler(PageLoad::Started, uri ? uri : "");
  if (event == WEBKIT_LOAD_FINISHED) handler(PageLoad::Finished, uri ? uri : "");
}

void on_view_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                    gpointer user_data) noexcept {
  static_cast<GtkWindowImpl*>(user_data)->reload_after_crash();
}

// A region of the window's size with rounded corners, for X servers that cannot blend transparency.
cairo_region_t* rounded_region(int width, int height, double radius) {
  // An A1 mask holds one bit per pixel, so each pixel is either inside the region or outside it.
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
  cairo_t* cr = cairo_create(mask);
  const double pi = std::numbers::pi;
  cairo_new_sub_path(cr);
  // Four arcs run clockwise from the top-right corner; for 400x300 with radius 12 their centres
  // are (388,12), (388,288), (12,288) and (12,12), and each arc's start is joined to the previous
  // arc's end by a straight edge.
  cairo_arc(cr, width - radius, radius, radius, -pi / 2, 0);
  cairo_arc(cr, width - radius, height - radius, radius, 0, pi / 2);
  cairo_arc(cr, radius, height - radius, radius, pi / 2, pi);
  cairo_arc(cr, radius, radius, radius, pi, 3 * pi / 2);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  // The region covers the set pixels of the mask; the caller owns it and must destroy it.
  cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
  cairo_surface_destroy(mask);
  return region;
}

}  // namespace

GtkWindowImpl::GtkWindowImpl(GtkApp& app, WindowSpec spec, std::string url, std::string window_origin)
    : app_(app),
      spec_(std::move(spec)),
      first_url_(std::move(url)),
      window_origin_(std::move(window_origin)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GRef<WebKitUserContentManager> content =
      GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(),
                                       "user-content-manager", content.get(), nullptr));
  // The scripts go into the content manager before any page loads, so the first document already
  // has the page API.
  install_page_scripts(*this, content.get(), signals_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));  // the window sinks the floating view
  // configure_window sets the size request on `view_`, so the view must exist before it runs.
  configure_window();
  configure_view();
  signals_.push_back(std::make_unique<ScopedSignal>(window_, "destroy", G_CALLBACK(on_window_destroy), this));
  signals_.push_back(
      std::make_unique<ScopedSignal>(window_, "delete-event", G_CALLBACK(on_window_delete_event), this));
  signals_.push_back(
      std::make_unique<ScopedSignal>(view_, "load-changed", G_CALLBACK(on_view_load_changed), this));
  signals_.push_back(std::make_unique<ScopedSignal>(view_, "web-process-terminated",
                                                    G_CALLBACK(on_view_web_process_terminated), this));
  // Reads `web_view()`, so this too must come after the view is created.
  connect_navigation_policy(*this, signals_);
  if (spec_.transparent) {
    signals_.push_back(
        std::make_unique<ScopedSignal>(window_, "realize", G_CALLBACK(on_window_realize), this));
    signals_.push_back(std::make_unique<ScopedSignal>(gtk_widget_get_screen(window_), "composited-changed",
                                                      G_CALLBACK(on_screen_composited_changed), this));
  }
  // The view is shown in every case; a hidden window can be shown later through show().
  gtk_widget_show(GTK_WIDGET(view_));
  if (spec_.visible) {
    gtk_window_present(GTK_WINDOW(window_));  // shown, and asks for the focus
  }
}

GtkWindowImpl::~GtkWindowImpl() {
  // Disconnecting first keeps the destroy signal raised by gtk_widget_destroy from calling
  // handle_destroyed on an object being torn down; if GTK already destroyed the window, `window_`
  // is null and nothing is destroyed twice.
  signals_.clear();
  if (window_) gtk_widget_destroy(window_);
}

void GtkWindowImpl::configure_window() {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, spec_.title.c_str());
  gtk_window_set_decorated(window, spec_.decorations);
  gtk_window_set_keep_above(window, spec_.always_on_top);
  gtk_window_set_resizable(window, spec_.resizable);
  if (spec_.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // Only a resizable window takes a default size; a fixed one gets its size from the request
  // below.
  if (spec_.resizable) {
    gtk_window_set_default_size(window, spec_.inner_size.width, spec_.inner_size.height);
  }
  // The web view's size request is the inner area's minimum; a window that cannot be resized keeps it
  // as its fixed size.
  const Size minimum = spec_.resizable ? spec_.min_inner_size.value_or(Size{1, 1}) : spec_.inner_size;
  gtk_widget_set_size_request(GTK_WIDGET(view_), minimum.width, minimum.height);
  if (spec_.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    // Without an RGBA visual the default visual stays, and painting the window itself keeps GTK
    // from filling the background.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, rgba);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
}

void GtkWindowImpl::configure_view() {
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (spec_.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
}

void GtkWindowImpl::apply_fallback_shape() {
  // A radius of zero or less means no shaping at all.
  if (!window_ || !spec_.transparent || spec_.corner_radius <= 0) return;
  // Without a compositing manager the transparent pixels would show black: cut the window to the
  // rounded shape its page paints instead.
  if (gdk_screen_is_composited(gtk_widget_get_screen(window_))) {
    // Clearing the shape restores the full rectangle after an earlier cut, once a compositor
    // appears.
    gtk_widget_shape_combine_region(window_, nullptr);
    return;
  }
  cairo_region_t* region =
      rounded_region(spec_.inner_size.width, spec_.inner_size.height, spec_.corner_radius);
  gtk_widget_shape_combine_region(window_, region);
  cairo_region_destroy(region);
}

void GtkWindowImpl::load_first_page() {
  webkit_web_view_load_uri(view_, first_url_.c_str());
}

std::string GtkWindowImpl::url() const {
  const char* uri = view_ && window_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

Result<void> GtkWindowImpl::navigate(std::string_view url) {
  if (!window_) return Error{"window '" + spec_.label + "' is closed"};
  // Relative URLs are resolved by the app; its error is returned unchanged and nothing loads.
  Result<std::string> absolute = app_.absolute_url(url);
  if (!absolute) return absolute.error();
  webkit_web_view_load_uri(view_, absolute.value().c_str());
  return {};
}

Result<void> GtkWindowImpl::show() {
  if (!window_) return Error{"window '" + spec_.label + "' is closed"};
  gtk_widget_show(window_);
  return {};
}

Result<void> GtkWindowImpl::focus() {
  if (!window_) return Error{"window '" + spec_.label + "' is closed"};
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

Result<void> GtkWindowImpl::close() {
  if (!window_) return Error{"window '" + spec_.label + "' is closed"};
  gtk_window_close(GTK_WINDOW(window_));  // the same path as the user's close button
  return {};
}

// A crashed web process leaves a blank, dead view: reload it, but not in a tight loop when the page
// itself keeps crashing the engine.
void GtkWindowImpl::reload_after_crash() {
  const auto now = std::chrono::steady_clock::now();
  // A crash at 0 s reloads, another at 3 s is ignored, one at 7 s reloads; only a reload moves the
  // 5 s window.
  if (view_ == nullptr || (last_crash_reload_ && now - *last_crash_reload_ < std::chrono::seconds(5))) return;
  last_crash_reload_ = now;
  webkit_web_view_reload(view_);
}

void GtkWindowImpl::handle_delete() {
  app_.window_closing(*this);
}

void GtkWindowImpl::handle_destroyed() {
  // Nulled before the app is told, so `gone()` is true and every action refuses during and after
  // that call.
  window_ = nullptr;
  view_ = nullptr;
  app_.window_destroyed(*this);
}

}  // namespace shell::framework::gtk
