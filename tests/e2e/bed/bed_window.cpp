// A plain GTK window with the attributes the shell's windows use, so the bed's own test can check that
// Shell.windows() reports titles, decorations, keep-above and taskbar hints correctly.
//   bed_window TITLE [--undecorated] [--above] [--skip-taskbar]
#include <gtk/gtk.h>

#include <cstring>

int main(int argc, char** argv) {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "bed window");
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--undecorated") == 0) gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    if (std::strcmp(argv[i], "--above") == 0) gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    if (std::strcmp(argv[i], "--skip-taskbar") == 0)
      gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
