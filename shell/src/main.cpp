/*
 * Runs the shell that make_shell_builder makes on the GTK app and returns its exit status.
 */
#include "framework/gtk/gtk_app.h"
#include "startup/run_shell.h"

int main() {
  return shell::startup::run_shell(shell::startup::make_shell_builder(),
                                   shell::framework::gtk::build_gtk_app);
}
