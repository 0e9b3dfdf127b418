/*
 * Tests the startup hook and open_main_window against a FakeApp. The fake records each window spec
 * it builds, counts build attempts, can be told to fail the next build and holds any queued UI
 * tasks and spawned work. The tests fix the two window layouts and how build errors are handled.
 */
#include "startup/windows.h"

#include <gtest/gtest.h>

#include "fakes/fake_app.h"
#include "startup/app_state.h"
#include "startup/startup_hook.h"

namespace shell::startup {
namespace {

// AppState is registered first because the hook runs against a registry that holds it. The hook
// builds only the splash window, with this fixed spec, and queues no UI task.
TEST(StartupHook, BuildsTheSplashWindowFirstAndStartsNothingOnTheUiThread) {
  testing::FakeApp app;
  app.registry.manage(std::make_shared<AppState>());
  ASSERT_TRUE(on_startup(app).ok());
  ASSERT_EQ(app.built_specs.size(), 1u);
  const framework::WindowSpec& splash = app.built_specs[0];
  EXPECT_EQ(splash.label, "splashscreen");
  EXPECT_EQ(splash.url, "splashscreen.html");
  EXPECT_EQ(splash.title, "Kestrova AI");
  EXPECT_EQ(splash.inner_size, (framework::Size{460, 460}));
  EXPECT_FALSE(splash.resizable);
  EXPECT_TRUE(splash.visible && splash.transparent && splash.always_on_top && splash.centered);
  EXPECT_FALSE(splash.decorations);
  EXPECT_EQ(app.queued_ui_tasks(), 0u);
}

// The splash build error is returned as the hook's error. run_spawned returning 0 shows that no
// background work was spawned, so nothing reached the network.
TEST(StartupHook, SplashBuildErrorEndsStartUpBeforeAnythingElse) {
  testing::FakeApp app;
  app.registry.manage(std::make_shared<AppState>());
  app.fail_next_build = "no display";
  const framework::Result<void> started = on_startup(app);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message, "no display");
  EXPECT_EQ(app.run_spawned(), 0);  // nothing went to the network
}

// The main window starts hidden, to be revealed once its page loads. Its download handler keeps
// the suggested path unchanged.
TEST(OpenMainWindow, BuildsHiddenResizableWindowAtTheDestination) {
  testing::FakeApp app;
  open_main_window(app, "https://app.kestrova.test/", std::make_shared<std::atomic<bool>>(false));
  ASSERT_EQ(app.built_specs.size(), 1u);
  const framework::WindowSpec& main = app.built_specs[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "https://app.kestrova.test/");
  EXPECT_EQ(main.inner_size, (framework::Size{1280, 800}));
  EXPECT_EQ(main.min_inner_size, (framework::Size{1024, 640}));
  EXPECT_TRUE(main.resizable && main.centered && main.decorations);
  EXPECT_FALSE(main.visible || main.transparent || main.always_on_top);
  ASSERT_TRUE(main.handlers.download);
  EXPECT_EQ(main.handlers.download({"https://x/", "/dl/a.pdf"}).path, "/dl/a.pdf");
}

// open_main_window returns nothing, so a build failure only shows up as this stderr line. There is
// exactly one attempt, and no main window is registered afterwards.
TEST(OpenMainWindow, BuildFailureIsReportedOnceAndNotRetried) {
  testing::FakeApp app;
  app.fail_next_build = "web view refused";
  ::testing::internal::CaptureStderr();
  open_main_window(app, "https://app.kestrova.test/", std::make_shared<std::atomic<bool>>(false));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to build main window: web view refused\n");
  EXPECT_EQ(app.build_attempts, 1);
  EXPECT_EQ(app.find_window("main"), nullptr);
}

}  // namespace
}  // namespace shell::startup
