/*
 * Lets an end-to-end test query the shell's windows from outside. A detached thread reads command
 * lines from a named pipe and posts each one to the UI thread. run_command parses the id, verb and
 * window label and answers url queries directly. An eval starts an asynchronous script call whose
 * completion, on_evaluated, writes the answer; the request id travels to it on the heap.
 */
#include "e2e_control.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "framework/gtk/g_ref.h"
#include "framework/gtk/gtk_window.h"

namespace e2e {
namespace {

using shell::framework::gtk::GErrorPtr;
using shell::framework::gtk::GFreePtr;
using shell::framework::gtk::GRef;

void answer(const std::string& id, const std::string& json) {
  std::printf("result %s %s\n", id.c_str(), json.c_str());
  // Each answer is flushed at once, so a reader on a pipe sees it without waiting for the buffer
  // to fill.
  std::fflush(stdout);
}

void on_evaluated(GObject* view, GAsyncResult* result, gpointer user_data) noexcept {
  // Takes ownership of the id allocated in run_command, so it is freed on every return path.
  std::unique_ptr<std::string> id(static_cast<std::string*>(user_data));
  GError* raw = nullptr;
  auto value = GRef<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  GErrorPtr error(raw);
  if (!value) {
    answer(*id, nlohmann::json{{"error", error ? error->message : "no value"}}.dump());
    return;
  }
  // undefined has no JSON form, so it is answered as null.
  if (jsc_value_is_undefined(value.get())) {
    answer(*id, "null");
    return;
  }
  GFreePtr<char> json(jsc_value_to_json(value.get(), 0));
  answer(*id, json ? json.get() : "null");
}

void run_command(shell::framework::App& app, const std::string& line) {
  std::istringstream in(line);
  std::string id, verb, label;
  in >> id >> verb >> label;
  std::string body;
  // The body keeps the blank that separated it from the label.
  std::getline(in, body);
  // A missing window, or one that is not a GTK window, yields null.
  auto* window = dynamic_cast<shell::framework::gtk::GtkWindowImpl*>(app.find_window(label));
  if (verb == "url") {
    answer(id, window ? nlohmann::json(window->url()).dump() : "null");
  } else if (verb == "eval" && window) {
    webkit_web_view_call_async_javascript_function(window->web_view(), body.c_str(), -1, nullptr,
                                                   "kestrova-e2e", nullptr, nullptr, on_evaluated,
                                                   new std::string(id));
  } else {
    // Reached for eval without a window and for any other verb.
    answer(id, nlohmann::json{{"error", "no window " + label}}.dump());
  }
}

}  // namespace

void start_control_channel(shell::framework::App& app, const std::string& path) {
  // A FIFO opened for reading blocks until a writer opens it; the thread ends at end of file.
  std::thread([&app, path] {
    std::ifstream pipe(path);
    for (std::string line; std::getline(pipe, line);) {
      // The line is copied into the task, because the loop variable changes before the UI thread
      // runs it.
      app.run_on_ui_thread([&app, line] { run_command(app, line); });
    }
  }).detach();
}

}  // namespace e2e
