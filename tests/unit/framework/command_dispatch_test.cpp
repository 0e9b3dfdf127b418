/*
 * Checks the gate of dispatch_command. A call reaches the handler only from the top frame of
 * exactly the local origin, and each call gets one answer: the handler's JSON or a rejection text.
 * An unknown name is reported as "not found" only from the local origin. From elsewhere it is "not
 * allowed by ACL", so the origin check comes before the lookup.
 */
#include "framework/command_dispatch.h"

#include <gtest/gtest.h>

#include "fakes/fake_app.h"

namespace shell::framework {
namespace {

constexpr std::string_view kLocal = "kestrova://localhost";

TEST(CommandDispatch, OnlyTheTopFrameOfALocalPageReachesTheShellsCommands) {
  const struct {
    std::string name;
    std::string origin;
    bool top_frame;
    std::string want;  // the JSON answer, or the rejection text
  } cases[] = {
      {"app_version", "kestrova://localhost", true, "\"ok\""},
      {"app_version", "https://app.kestrova.test", true, "Command app_version not allowed by ACL"},
      {"check_connectivity_and_load", "https://app.kestrova.test", true,
       "Command check_connectivity_and_load not allowed by ACL"},
      {"app_version", "kestrova://localhost", false, "Command app_version not allowed by ACL"},
      {"app_version", "kestrova://localhost.evil.test", true, "Command app_version not allowed by ACL"},
      {"app_version", "null", true, "Command app_version not allowed by ACL"},
      {"nope", "kestrova://localhost", true, "Command nope not found"},
      {"nope", "https://app.kestrova.test", true, "Command nope not allowed by ACL"},
      {"plugin:window|set_title", "kestrova://localhost", true,
       "Command plugin:window|set_title not allowed by ACL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " from " + c.origin);
    // A fresh app for each case, so no state carries from one case to the next.
    testing::FakeApp app;
    int handled = 0;
    // Returning false for any other name is what lets the dispatcher answer "Command nope not
    // found"; returning true means the handler has replied.
    const CommandHandler handler = [&](App&, const CommandCall& call, CommandReply reply) {
      if (call.name != "app_version") return false;
      ++handled;
      reply(std::string("\"ok\""));
      return true;
    };
    std::vector<std::string> answers;
    dispatch_command(
        app, handler, kLocal, testing::command(c.name, c.origin, c.top_frame),
        [&](Result<std::string> r) { answers.push_back(r.ok() ? r.value() : r.error().message); });
    // Exactly one answer per call, whether accepted or rejected.
    EXPECT_EQ(answers, std::vector<std::string>{c.want});
    // The handler runs only for the single accepted combination; every rejection happens before
    // it.
    EXPECT_EQ(handled, c.want == "\"ok\"" ? 1 : 0);
  }
}

}  // namespace
}  // namespace shell::framework
