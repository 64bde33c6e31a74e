#include "shell/UnreadBook.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/Preferences.h"
#include "support/ManualClock.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace quvo {
namespace {

struct RecordingBadge : LauncherBadge {
  void setLabel(const std::optional<std::string>& label) override {
    m_label = label;
    ++sets;
  }
  const std::optional<std::string>& label() const override { return m_label; }
  std::optional<std::string> m_label;
  int sets = 0;
};

class UnreadBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(test::testHome() / "unread");
    defaults = std::make_unique<Defaults>(test::testHome() / "unread");
    prefs = std::make_unique<Preferences>(*defaults, std::vector<std::string>{"en"});
    accounts = std::make_unique<Accounts>(*defaults, clock);
    second = accounts->add("Work")->id;
    state = std::make_unique<AppState>(*prefs, clock);
    book = std::make_unique<UnreadBook>(*state, *accounts, *prefs, badge);
    book->signalAllRead().connect([this](const std::string& id) { cleared.push_back(id); });
  }
  test::ManualClock clock;
  std::unique_ptr<Defaults> defaults;
  std::unique_ptr<Preferences> prefs;
  std::unique_ptr<Accounts> accounts;
  std::unique_ptr<AppState> state;
  RecordingBadge badge;
  std::unique_ptr<UnreadBook> book;
  std::string second;
  std::vector<std::string> cleared;
};

TEST_F(UnreadBookTest, TotalsAndBadgeLabels) {
  struct Case {
    int main, other;
    int total;
    std::optional<std::string> label;
  };
  const std::vector<Case> cases = {
      {3, -1, 3, "3"}, {0, -1, -1, "•"}, {0, 0, 0, std::nullopt}, {2, 5, 7, "7"},
      {INT_MAX, 5, INT_MAX, std::to_string(INT_MAX)},  // saturates, never wraps
  };
  for (const auto& c : cases) {
    book->unreadChanged(c.main, "main");
    book->unreadChanged(c.other, second);
    book->updateDockBadge();
    EXPECT_EQ(state->unread(), c.total);
    EXPECT_EQ(badge.label(), c.label);
  }
  prefs->dockBadge = false;
  book->updateDockBadge();
  EXPECT_EQ(badge.label(), std::nullopt) << "the badge goes when it is switched off";
  const int sets = badge.sets;
  book->updateDockBadge();
  EXPECT_EQ(badge.sets, sets) << "an unchanged label is not set again";
}

TEST_F(UnreadBookTest, OnlyAFallToZeroFromACountClearsNotifications) {
  book->unreadChanged(0, "main");   // first report
  book->unreadChanged(-1, "main");  // uncounted
  book->unreadChanged(0, "main");
  EXPECT_TRUE(cleared.empty());
  book->unreadChanged(5, "main");
  book->unreadChanged(0, "main");
  EXPECT_EQ(cleared, std::vector<std::string>{"main"});
  book->unreadChanged(3, "nobody");
  EXPECT_EQ(state->unreadByAccount().count("nobody"), 0u) << "unknown numbers are ignored";
}

TEST_F(UnreadBookTest, RemovedNumbersNoLongerCount) {
  book->unreadChanged(4, second);
  EXPECT_EQ(state->unread(), 4);
  accounts->remove(second);
  book->recomputeUnread();
  EXPECT_EQ(state->unread(), 0);
}

TEST_F(UnreadBookTest, AnEqualReportWritesNothing) {
  book->unreadChanged(2, "main");
  int announced = 0;
  sigc::connection c = state->signalWillChange().connect([&] { ++announced; });
  book->unreadChanged(2, "main");
  c.disconnect();
  EXPECT_EQ(announced, 0);
}

}  // namespace
}  // namespace quvo
