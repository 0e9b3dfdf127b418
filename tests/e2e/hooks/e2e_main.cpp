// The end-to-end shell: the production shell built for the bed's service origin. Test hooks come later.
#include "framework/gtk/gtk_app.h"
#include "startup/run_shell.h"

int main() {
  return shell::startup::run_shell(shell::startup::make_shell_builder(),
                                   shell::framework::gtk::build_gtk_app);
}
