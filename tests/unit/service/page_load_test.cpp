/*
 * Tests handle_page_load against a FakeApp that has a splash window and a main window, and a
 * shared revealed flag. Each call passes the load phase. The app's journal records window actions
 * in the order they were attempted, and the flag makes the reveal happen at most once however many
 * loads finish.
 */
#include "service/page_load.h"

#include <gtest/gtest.h>

#include "fakes/fake_app.h"

namespace shell::service {
namespace {

using framework::PageLoad;

// revealed is shared through a shared_ptr so several callers can see the same flag; one test sets
// it beforehand to act as an earlier reveal.
struct Windows {
  testing::FakeApp app;
  std::shared_ptr<std::atomic<bool>> revealed = std::make_shared<std::atomic<bool>>(false);
  explicit Windows(bool with_splash = true) {
    if (with_splash) (void)app.build_window(testing::labelled("splashscreen"));
    (void)app.build_window(testing::labelled("main"));
  }
};

// Started does nothing. The first Finished closes the splash, then shows and focuses main, in that
// order, and sets the flag. A second Finished leaves the journal at three entries.
TEST(PageLoad, FirstFinishedLoadClosesTheSplashThenShowsAndFocusesMainOnce) {
  Windows w;
  handle_page_load(w.app, w.revealed, PageLoad::Started);
  EXPECT_TRUE(w.app.journal->empty());
  EXPECT_FALSE(w.revealed->load());
  handle_page_load(w.app, w.revealed, PageLoad::Finished);
  EXPECT_EQ(*w.app.journal, (std::vector<std::string>{"splashscreen.close", "main.show", "main.focus"}));
  EXPECT_TRUE(w.revealed->load());
  handle_page_load(w.app, w.revealed, PageLoad::Started);
  handle_page_load(w.app, w.revealed, PageLoad::Finished);  // a later load, e.g. after a retry
  EXPECT_EQ(w.app.journal->size(), 3u);
}

// Each of the three actions is made to fail in turn, and the journal still holds all three in
// order, so one failure does not stop the later steps.
TEST(PageLoad, EachFailedRequestIsIgnoredAndTheRestStillRun) {
  const struct {
    std::string_view label;
    std::string_view failing;
  } cases[] = {{"splashscreen", "close"}, {"main", "show"}, {"main", "focus"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + "." + std::string(c.failing));
    Windows w;
    w.app.fake_window(c.label)->failing.insert(std::string(c.failing));
    handle_page_load(w.app, w.revealed, PageLoad::Finished);
    EXPECT_EQ(*w.app.journal, (std::vector<std::string>{"splashscreen.close", "main.show", "main.focus"}));
  }
}

// Without a splash window the close step is skipped and main is still shown and focused.
TEST(PageLoad, RevealsWithoutASplashWindow) {
  Windows w(/*with_splash=*/false);
  handle_page_load(w.app, w.revealed, PageLoad::Finished);
  EXPECT_EQ(*w.app.journal, (std::vector<std::string>{"main.show", "main.focus"}));
}

// With the flag already true, the handler does nothing at all.
TEST(PageLoad, AnEarlierRevealElsewhereKeepsThisOneFromRunning) {
  Windows w;
  w.revealed->store(true);
  handle_page_load(w.app, w.revealed, PageLoad::Finished);
  EXPECT_TRUE(w.app.journal->empty());
}

}  // namespace
}  // namespace shell::service
