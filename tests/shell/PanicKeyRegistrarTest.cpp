// The panic key's registration around the shortcut recorder, on the test's X server: the
// recorder makes Quvo let go of the key while it listens, no apply takes it back meanwhile,
// and the recorder's end registers the stored shortcut again; a shortcut another X client
// holds is stored, left unregistered and shown as taken. Each test uses combinations of
// its own, since the tests of this program run side by side on one X server.
#include "shell/PanicKeyRegistrar.h"

#include "model/L.h"
#include "model/Preferences.h"
#include "settings/ShortcutRecorder.h"
#include "shield/GlobalHotKey.h"

#include "settings/ViewTestSupport.h"
#include "support/FreshStores.h"
#include "support/ui/Input.h"
#include "support/ui/MainLoop.h"
#include "support/ui/Seen.h"

#include <gtest/gtest.h>

// Xlib's macros (None, Bool) clash with GoogleTest's names: after it.
#include "support/ui/OtherXClient.h"

#include <X11/keysym.h>

#include <memory>
#include <string>

// keybinder opens an X connection of its own on first use and keeps it for the life of the
// process; its memory shows only X library frames.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libX11.so\nleak:libxcb.so\n";
}

namespace quvo {
namespace {

using test::spinUntil;
constexpr unsigned kCtrlAltSuper = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK;

class PanicKeyRegistrarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::startViews(); }

  void SetUp() override {
    L::load(prefs());
    keys = std::make_unique<PanicKeyRegistrar>(prefs(), [] {});
    keys->signalPanicKey().connect([this] { ++attempts; });
    ASSERT_NE(other.display, nullptr);

    recorder = std::make_unique<ShortcutRecorder>(prefs(), *keys);
    window.add(*recorder);
    window.move(-4000, -4000);
    window.show_all();
    ASSERT_TRUE(spinUntil([&] { return window.get_realized() && recorder->get_mapped(); }));
    test::sendFocus(window, true);
    ASSERT_TRUE(test::waitFor("the focus on the window", [&] { return window.is_active(); }, test::focusSeen));
  }
  void TearDown() override {
    recorder.reset();
    keys.reset();
    test::settle();
  }

  Preferences& prefs() { return stores.prefs; }
  // The stored panic key, with Ctrl+Alt+Super: each test its own, and never the default,
  // which the application tests beside these hold.
  void useKey(std::int64_t code, const char* display) {
    prefs().panicKeyCode = code;
    prefs().panicDisplay = std::string(display);
  }
  // Whether Quvo holds the combination: another client can grab it exactly when not.
  bool quvoHolds(KeySym sym) {
    if (!other.grab(sym)) return true;
    other.ungrab(sym);
    return false;
  }

  test::FreshStores stores;
  test::OtherXClient other;
  std::unique_ptr<PanicKeyRegistrar> keys;
  int attempts = 0;
  Gtk::Window window;
  std::unique_ptr<ShortcutRecorder> recorder;
};

TEST_F(PanicKeyRegistrarTest, NothingRegistersTheKeyWhileTheRecorderListens) {
  useKey(5, "Ctrl+Alt+Super+G");
  keys->update();
  ASSERT_NE(keys->key(), nullptr);
  ASSERT_TRUE(quvoHolds(XK_g));

  recorder->startRecording();
  EXPECT_EQ(keys->key(), nullptr);
  EXPECT_FALSE(quvoHolds(XK_g)) << "the old shortcut must reach the recorder, not cover the window";
  EXPECT_FALSE(keys->panicKeyTaken()) << "let go on purpose is not taken";
  const int suspended = attempts;

  // Applies while recording, with other settings changed and with the panic settings
  // changed (an edited settings file read back, say).
  prefs().hideFromCapture = false;
  keys->update();
  prefs().panicModifiers = std::uint64_t{GlobalHotKey::kCommand | GlobalHotKey::kOption};
  keys->update();
  prefs().panicModifiers = std::uint64_t{0x1C0000};
  keys->update();
  keys->registerNow();
  EXPECT_EQ(keys->key(), nullptr);
  EXPECT_FALSE(quvoHolds(XK_g));
  EXPECT_EQ(attempts, suspended + 1) << "only the direct request ran, and it registered nothing";

  // Escape: the old shortcut is registered again, once.
  test::sendKeyPress(window, GDK_KEY_Escape);
  EXPECT_FALSE(recorder->recording());
  ASSERT_NE(keys->key(), nullptr);
  EXPECT_EQ(keys->key()->accelerator(), "<Control><Alt><Super>g");
  EXPECT_TRUE(quvoHolds(XK_g));
  EXPECT_EQ(attempts, suspended + 2);
  // The next apply finds nothing to do.
  GlobalHotKey* held = keys->key();
  keys->update();
  EXPECT_EQ(keys->key(), held);
}

TEST_F(PanicKeyRegistrarTest, LosingFocusWhileRecordingRegistersTheOldKeyAgain) {
  useKey(4, "Ctrl+Alt+Super+H");
  keys->update();
  ASSERT_TRUE(quvoHolds(XK_h));
  recorder->startRecording();
  ASSERT_FALSE(quvoHolds(XK_h));
  test::sendFocus(window, false);
  ASSERT_TRUE(spinUntil([&] { return !recorder->recording(); }));
  EXPECT_TRUE(quvoHolds(XK_h));
  EXPECT_EQ(prefs().panicDisplay(), "Ctrl+Alt+Super+H");
}

TEST_F(PanicKeyRegistrarTest, AShortcutAnotherProgramHoldsIsStoredAndShownAsTaken) {
  useKey(6, "Ctrl+Alt+Super+Z");
  keys->update();
  ASSERT_TRUE(quvoHolds(XK_z));
  ASSERT_TRUE(other.grab(XK_j));
  recorder->startRecording();
  test::sendKeyPress(window, GDK_KEY_j, kCtrlAltSuper);

  EXPECT_FALSE(recorder->recording());
  EXPECT_EQ(prefs().panicKeyCode(), 38) << "stored anyway";
  EXPECT_EQ(prefs().panicDisplay(), "Ctrl+Alt+Super+J");
  EXPECT_EQ(keys->key(), nullptr);
  EXPECT_TRUE(keys->panicKeyTaken());
  EXPECT_FALSE(quvoHolds(XK_z)) << "the old shortcut was given up for the new one";
  ASSERT_TRUE(recorder->note().get_visible());
  EXPECT_NE(recorder->note().get_text().find("Ctrl+Alt+Super+J"), std::string::npos) << recorder->note().get_text();

  // Applies do not fight the other program for it.
  const int before = attempts;
  keys->update();
  EXPECT_EQ(attempts, before);
  other.ungrab(XK_j);

  // Switching the key off is not "taken".
  prefs().panicEnabled = false;
  keys->update();
  EXPECT_FALSE(keys->panicKeyTaken());
  EXPECT_FALSE(recorder->note().get_visible());
}

}  // namespace
}  // namespace quvo
