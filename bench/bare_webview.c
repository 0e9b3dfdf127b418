// The floor the shell's start-up is measured against: one plain GTK 3 window holding one WebKitGTK web
// view that loads the URL given on the command line, with the engine's defaults and nothing else.
//
//   bare_webview URL
//
// Prints "load-finished <seconds> <uri>" on stdout when the first load finishes (the time is
// CLOCK_MONOTONIC, the clock Python's time.monotonic() reads), or "load-failed <message>" on stderr
// when it fails. It runs until its window is closed.
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static gboolean load_failed = FALSE;

static void on_view_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer user_data) {
  (void)user_data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  // g_get_monotonic_time() reads CLOCK_MONOTONIC, in microseconds.
  const double now = (double)g_get_monotonic_time() / G_USEC_PER_SEC;
  printf("load-%s %.6f %s\n", load_failed ? "finished-after-failure" : "finished", now,
         webkit_web_view_get_uri(view));
  fflush(stdout);
}

static gboolean on_view_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                    gpointer user_data) {
  (void)view;
  (void)event;
  (void)user_data;
  load_failed = TRUE;
  fprintf(stderr, "load-failed %s: %s\n", uri, error->message);
  return FALSE;  // not handled: WebKit shows its own error page
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  gtk_init(NULL, NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare webview");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();  // floating; the window's container takes it
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_view_load_changed), NULL);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_view_load_failed), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
