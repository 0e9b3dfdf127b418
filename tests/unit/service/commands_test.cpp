/*
 * Tests the command handler built by make_command_handler against a FakeApp. The Call fixture
 * gives the handler a probe that counts its calls and returns a flag the test can switch. It sends
 * one command, then runs spawned work on a worker thread while draining UI tasks on the test
 * thread until the reply arrives. The checks cover the answer text, the app's journal of window
 * actions and which command names the handler claims.
 */
#include "service/commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_app.h"

namespace shell::service {
namespace {

struct Call {
  testing::FakeApp app;
  bool reachable = true;
  int probes = 0;
  // The probe reads reachable when it is called, not when it is built, so a test can switch the
  // flag after construction but before send.
  framework::CommandHandler handler = make_command_handler([this] {
    ++probes;
    return reachable;
  });

  // Sends one command and runs the worker and the UI thread until it is answered.
  framework::Result<std::string> send(std::string_view name, std::string args = "{}") {
    // answer and mutex are shared by the reply callback and the polling loop below; the lock keeps
    // a write and a check from overlapping.
    std::optional<framework::Result<std::string>> answer;
    std::mutex mutex;
    const bool handled =
        handler(app, testing::command(std::string(name), "kestrova://localhost", true, std::move(args)),
                [&](framework::Result<std::string> result) {
                  const std::lock_guard lock(mutex);
                  answer = std::move(result);
                });
    // True means the handler claimed the command; the loop below only ends once the reply callback
    // has filled answer.
    EXPECT_TRUE(handled);
    // While the worker runs the spawned task, the test thread keeps draining the UI queue, so work
    // the task posts back to the UI thread can still run.
    std::thread worker([&] { app.run_spawned(); });
    for (;;) {
      app.drain_ui();
      const std::lock_guard lock(mutex);
      if (answer) break;
    }
    // Joining before return means the worker no longer touches the stack-local answer and mutex
    // once they go out of scope.
    worker.join();
    return *answer;
  }
};

// The answer is the version as a quoted JSON string, even when the arguments are invalid JSON, and
// probes stays 0 because this command never calls the probe.
TEST(Commands, AppVersionAnswersTheConfiguredVersionWhateverTheArguments) {
  for (const std::string args : {"{}", "{\"x\":[1,2]}", "not json"}) {
    Call call;
    const auto answer = call.send("app_version", args);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value(), "\"1.0.0\"");
    EXPECT_EQ(call.probes, 0);
  }
}

// An empty journal shows no window action was taken, even though a main window exists.
TEST(Commands, UnreachableServiceAnswersFalseAndTouchesNoWindow) {
  Call call;
  (void)call.app.build_window(testing::labelled("main"));
  call.reachable = false;
  const auto answer = call.send("check_connectivity_and_load");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), "false");
  EXPECT_TRUE(call.app.journal->empty());
}

// Only main is navigated, to the service origin with a trailing slash; the splash window is left
// alone.
TEST(Commands, ReachableServiceMovesOnlyTheMainWindowToTheServiceOrigin) {
  Call call;
  (void)call.app.build_window(testing::labelled("splashscreen"));
  (void)call.app.build_window(testing::labelled("main"));
  const auto answer = call.send("check_connectivity_and_load");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), "true");
  EXPECT_EQ(*call.app.journal, std::vector<std::string>{"main.navigate"});  // no close, show or focus
  EXPECT_EQ(call.app.fake_window("main")->url(), "https://app.kestrova.test/");
}

// A missing main window is not an error; the command still answers true.
TEST(Commands, ReachableServiceWithoutAMainWindowAnswersTrue) {
  Call call;
  const auto answer = call.send("check_connectivity_and_load");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), "true");
  EXPECT_TRUE(call.app.journal->empty());
}

// The fake window refuses navigate, and that refusal's message becomes the command's error.
TEST(Commands, RefusedNavigationRejectsWithTheFrameworkText) {
  Call call;
  (void)call.app.build_window(testing::labelled("main"));
  call.app.fake_window("main")->failing.insert("navigate");
  const auto answer = call.send("check_connectivity_and_load");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message, "navigate refused");
}

// False leaves the command to the framework; "app_versions" shows that names must match exactly,
// not by prefix.
TEST(Commands, OtherNamesAreLeftToTheFramework) {
  Call call;
  EXPECT_FALSE(
      call.handler(call.app, testing::command("plugin:window|close"), [](framework::Result<std::string>) {}));
  EXPECT_FALSE(
      call.handler(call.app, testing::command("app_versions"), [](framework::Result<std::string>) {}));
}

}  // namespace
}  // namespace shell::service
