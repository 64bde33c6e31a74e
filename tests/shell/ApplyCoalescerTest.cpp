/*
 * Checks that writes to the preferences are gathered into one later apply. A write marks the
 * coalescer dirty and puts the apply on the clock; the callback runs once the test advances the
 * ManualClock. Each test empties a settings folder of its own first, so values from an earlier run
 * cannot leak in.
 */
#include "shell/ApplyCoalescer.h"

#include "model/Preferences.h"
#include "support/ManualClock.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace quvo {
namespace {

TEST(ApplyCoalescer, ABurstIsAppliedOnceOnTheNextTurnAndSeesEveryValue) {
  std::filesystem::remove_all(test::testHome() / "coalesce");
  Defaults defaults(test::testHome() / "coalesce");
  Preferences prefs(defaults, {"en"});
  test::ManualClock clock;
  std::vector<std::string> applies;
  // Reads the preferences when the apply runs, not when they are written, so three writes give the
  // single entry "30/off/a{}".
  ApplyCoalescer coalescer(prefs, clock, [&] {
    applies.push_back(std::to_string(prefs.idleSeconds()) + "/" + (prefs.animations() ? "on" : "off") + "/" +
                      prefs.customCSS());
  });

  prefs.idleSeconds = 30;
  prefs.animations = false;
  prefs.customCSS = "a{}";
  EXPECT_TRUE(applies.empty()) << "nothing is applied within the same turn";
  EXPECT_TRUE(coalescer.dirty());
  clock.advance(0);
  EXPECT_EQ(applies, std::vector<std::string>{"30/off/a{}"});
  EXPECT_FALSE(coalescer.dirty());
  clock.advance(1);
  EXPECT_EQ(applies.size(), 1u);
}

TEST(ApplyCoalescer, AWriteDuringTheApplyGivesExactlyOneMore) {
  std::filesystem::remove_all(test::testHome() / "coalesce2");
  Defaults defaults(test::testHome() / "coalesce2");
  Preferences prefs(defaults, {"en"});
  test::ManualClock clock;
  int applies = 0;
  ApplyCoalescer coalescer(prefs, clock, [&] {
    ++applies;
    // The guard ends the chain: 1.25 triggers the first apply, its 1.5 the second, which writes
    // nothing.
    if (applies == 1) prefs.zoom = 1.5;  // an apply that writes
  });
  prefs.zoom = 1.25;
  clock.advance(0);  // runs the apply and the one its write scheduled
  EXPECT_EQ(applies, 2);
  clock.advance(5);
  EXPECT_EQ(applies, 2) << "an apply that writes nothing does not queue itself again";
}

}  // namespace
}  // namespace quvo
