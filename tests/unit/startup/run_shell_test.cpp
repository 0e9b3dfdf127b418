/*
 * Tests run_shell and make_shell_builder with an injected app factory in place of a real one,
 * checking the builder's parts, how build errors are reported and what the factory receives.
 */
#include "startup/run_shell.h"

#include <gtest/gtest.h>

#include "config/window_state_facility.h"
#include "framework/process_control_facility.h"
#include "framework/url_opener_facility.h"
#include "startup/app_state.h"

namespace shell::startup {
namespace {

// When the factory fails, run_shell writes a fixed prefix plus the error text and a newline to
// stderr, and returns a non-zero status.
TEST(RunShell, BuildFailureIsReportedWithTheFixedMessageAndEndsTheProcess) {
  ::testing::internal::CaptureStderr();
  const int status = run_shell(make_shell_builder(), [](framework::AppParts, framework::AppConfig) {
    return framework::Result<std::unique_ptr<framework::RunnableApp>>(
        framework::Error{"cannot open display: :9"});
  });
  EXPECT_NE(status, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "error while running Kestrova AI desktop application: cannot open display: :9\n");
}

// The facilities must come in this order: window state, URL opener, process control. The state
// holds an AppState whose revealed flag starts false, and both a command handler and a startup
// hook are set.
TEST(RunShell, RegistersFacilitiesInOrderWithStateHandlerAndHook) {
  framework::AppParts parts = make_shell_builder().take();
  ASSERT_EQ(parts.facilities.size(), 3u);
  EXPECT_NE(dynamic_cast<config::WindowStateFacility*>(parts.facilities[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<framework::UrlOpenerFacility*>(parts.facilities[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<framework::ProcessControlFacility*>(parts.facilities[2].get()), nullptr);
  EXPECT_FALSE(parts.state.get<AppState>().revealed->load());
  EXPECT_TRUE(parts.commands);
  EXPECT_TRUE(parts.startup);
}

// The status is whatever the runnable app's run returns, here 0. The factory receives the product
// name, identifier and version, the same version the app_version command answers.
TEST(RunShell, HandsTheIdentityToTheFactoryAndReturnsTheLoopStatus) {
  struct Loop : framework::RunnableApp {
    int run() override { return 0; }
  };
  framework::AppConfig seen;
  const int status = run_shell(make_shell_builder(), [&](framework::AppParts, framework::AppConfig config) {
    seen = config;
    return framework::Result<std::unique_ptr<framework::RunnableApp>>(std::make_unique<Loop>());
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen.product_name, "Kestrova AI");
  EXPECT_EQ(seen.identifier, "ai.kestrova.desktop");
  EXPECT_EQ(seen.version, "1.0.0");
}

}  // namespace
}  // namespace shell::startup
