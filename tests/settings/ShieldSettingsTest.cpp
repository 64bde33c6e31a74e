// The Shield & Lock pane: the panic-key recorder (which keys it takes, which it refuses,
// and that it keeps the panic key let go while it listens), the App Lock switch behind
// the password prompt, the lock-after text in both languages, and that every control
// writes its own setting and nothing when it is only shown.
#include "settings/ShieldSettings.h"

#include "model/L.h"
#include "model/Preferences.h"
#include "model/NotificationSoundHost.h"
#include "settings/LockAfterLabel.h"
#include "settings/SettingsWindow.h"
#include "settings/ShieldHost.h"
#include "settings/ShortcutRecorder.h"
#include "shield/Auth.h"
#include "shield/GlobalHotKey.h"

#include "settings/ViewTestSupport.h"
#include "support/FreshStores.h"
#include "support/TestDesktop.h"
#include "support/RecordingPrompter.h"
#include "support/ui/Input.h"
#include "support/ui/MainLoop.h"
#include "support/ui/Seen.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quvo {
namespace {

using test::settle;
using test::spinUntil;
using Log = std::vector<std::string>;
using Key = GlobalHotKey;
// The flag names differ from the keys pressed. The recorder cases below show Ctrl stored as
// kCommand and Alt as kOption, which leaves kControl for Super.
constexpr std::uint64_t kCtrlAltSuper = Key::kCommand | Key::kOption | Key::kControl;

// The application's side of the pane: what it was asked, in order.
class StandInShieldHost final : public ShieldHost {
 public:
  // The flag is set before panicKeyChanged(), so whoever answers that call by asking
  // panicKeyTaken() gets the new state. The log keeps the order of calls, which the tests compare
  // as a whole.
  void suspendPanicKey() override {
    log.push_back("suspend");
    suspended = true;
    panicKeyChanged();
  }
  void resumePanicKey() override {
    log.push_back("resume");
    suspended = false;
    panicKeyChanged();
  }
  // While suspended no key is registered, so none can be found taken, whatever the test has put in
  // taken.
  bool panicKeyTaken() const override { return !suspended && taken; }

  Log log;
  bool suspended = false;
  // Set by a test to decide what the next registration finds. Assigning it tells nobody; the pane
  // learns of it through resumePanicKey() or a refresh.
  bool taken = false;
};

using StandInPrompter = test::RecordingPrompter;

using test::sendFocus;

void press(Gtk::Window& window, guint keyval, unsigned state = 0) { test::sendKeyPress(window, keyval, state); }
void focus(Gtk::Window& window, bool in) { sendFocus(window, in); }

// Walks the text by whole UTF-8 characters and stops at the first one in the Arabic block. One
// such character is enough, so a text with Latin names in it passes, while an empty text does not.
bool hasArabic(const std::string& text) {
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c >= 0x0600 && c <= 0x06FF) return true;
  }
  return false;
}

// ---- The lock-after text ------------------------------------------------------------------

TEST(LockAfterLabel, EachLanguageAndEachArabicNumberForm) {
  struct Case {
    std::int64_t minutes;
    const char* language;
    const char* shown;
  };
  // The Arabic rows sit on both sides of each change of form. One and two minutes are words
  // without a digit. After that the last two digits decide: 3 to 10 take the plural, the rest the
  // singular, so 103 and 110 are plural again while 102 and 111 are not.
  const std::vector<Case> cases = {
      {5, "en", "Lock after 5 min of inactivity"},
      {1, "en", "Lock after 1 min of inactivity"},
      {120, "en", "Lock after 120 min of inactivity"},
      // Only exactly "ar" is Arabic.
      {5, "ar-AE", "Lock after 5 min of inactivity"},
      {5, "fr", "Lock after 5 min of inactivity"},
      {1, "ar", "القفل بعد دقيقة واحدة من عدم النشاط"},
      {2, "ar", "القفل بعد دقيقتين من عدم النشاط"},
      {3, "ar", "القفل بعد 3 دقائق من عدم النشاط"},
      {10, "ar", "القفل بعد 10 دقائق من عدم النشاط"},
      {11, "ar", "القفل بعد 11 دقيقة من عدم النشاط"},
      {99, "ar", "القفل بعد 99 دقيقة من عدم النشاط"},
      {100, "ar", "القفل بعد 100 دقيقة من عدم النشاط"},
      {101, "ar", "القفل بعد 101 دقيقة من عدم النشاط"},
      {102, "ar", "القفل بعد 102 دقيقة من عدم النشاط"},
      {103, "ar", "القفل بعد 103 دقائق من عدم النشاط"},
      {110, "ar", "القفل بعد 110 دقائق من عدم النشاط"},
      {111, "ar", "القفل بعد 111 دقيقة من عدم النشاط"},
      {120, "ar", "القفل بعد 120 دقيقة من عدم النشاط"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lockAfterLabel(c.minutes, c.language), c.shown) << c.minutes << " " << c.language;
  }
}

// ---- The pane in a window -----------------------------------------------------------------

class ShieldPane : public ::testing::Test {
 protected:
  // The fixture has GTK widgets as plain members, and GoogleTest constructs it only after this has
  // run, so GTK is started before the first of them is made.
  static void SetUpTestSuite() { test::startViews(); }

  void SetUp() override {
    L::load(stores.prefs);
    // A window accelerator on Ctrl+Q, where the application's quit sits: it presses a
    // button that is never shown.
    accels = Gtk::AccelGroup::create();
    window.add_accel_group(accels);
    quit.add_accelerator("clicked", accels, GDK_KEY_q, Gdk::CONTROL_MASK, Gtk::ACCEL_VISIBLE);
    // Counts how often Ctrl+Q got through to the window. The tests read it to tell a key that was
    // swallowed from one that was passed on.
    quit.signal_clicked().connect([this] { ++quits; });
    content.pack_start(quit, Gtk::PACK_SHRINK);
    window.add(content);
  }
  void TearDown() override {
    // Destroyed before the widgets around it and before the preferences, with the main loop run
    // once more while those still exist.
    pane.reset();
    settle();
  }

  // Builds the pane in an off-screen window, so other test programs moving the pointer on
  // the shared X server never change its focus; focus is handed to it directly.
  void build() {
    // Can be called again within one test, provided the old pane was reset first: destroying a
    // pane also takes it out of content.
    pane = std::make_unique<ShieldSettings>(prefs(), stores.clock, auth, host);
    content.pack_start(*pane, Gtk::PACK_EXPAND_WIDGET);
    window.set_default_size(640, 600);
    window.move(-4000, -4000);
    window.show_all();
    ASSERT_TRUE(spinUntil([&] { return window.get_realized() && pane->get_mapped(); }));
    // The window must be realized before it is handed the focus. The wait that follows matters
    // because the recorder stops when the window is not focused, so a test that started too early
    // could lose its recording.
    focus(window, true);
    ASSERT_TRUE(test::waitFor("the focus on the window", [&] { return window.is_active(); }, test::focusSeen));
  }

  Preferences& prefs() { return stores.prefs; }
  ShortcutRecorder& recorder() { return pane->recorder(); }

  test::FreshStores stores;
  StandInShieldHost host;
  StandInPrompter prompter;
  // Works through the prompter, so it is declared after it. The tests answer the password question
  // through that same prompter.
  Auth::Gate auth{prompter};
  Glib::RefPtr<Gtk::AccelGroup> accels;
  Gtk::Window window;
  Gtk::Button quit;
  Gtk::Box content{Gtk::ORIENTATION_VERTICAL, 0};
  int quits = 0;
  // Declared last because it uses the preferences, the clock, auth and host, all of which must
  // outlive it.
  std::unique_ptr<ShieldSettings> pane;
};

// Each case starts from the same old shortcut, clicks the recorder and presses one key. Four
// outcomes are possible: stored and done, ignored while it goes on listening, refused with a note
// while it goes on listening, or given up with Escape.
TEST_F(ShieldPane, RecorderTakesOnlyKeysThatCanWorkSystemWide) {
  struct Stored {
    std::int64_t keyCode;
    std::uint64_t modifiers;
  };
  struct Case {
    const char* name;
    guint keyval;
    unsigned state;
    // The stored shortcut afterwards; none when the old one must stay.
    std::optional<Stored> stored;
    const char* display;
    bool stillRecording;
    bool refused;  // a note says why
  };
  const unsigned ctrlAltSuper = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK;
  // Stored key codes and modifiers are not the GDK values of the press, so the expected ones are
  // written out in each row instead of being worked out from it.
  const std::vector<Case> cases = {
      {"Ctrl+Alt+Super+P", GDK_KEY_p, ctrlAltSuper, Stored{35, kCtrlAltSuper}, "Ctrl+Alt+Super+P", false, false},
      {"Ctrl+Q is recorded, not run", GDK_KEY_q, GDK_CONTROL_MASK, Stored{12, Key::kCommand}, "Ctrl+Q", false,
       false},
      {"Shift+Ctrl+F5", GDK_KEY_F5, GDK_CONTROL_MASK | GDK_SHIFT_MASK,
       Stored{96, Key::kCommand | Key::kShift}, "Shift+Ctrl+F5", false, false},
      {"Shift alone is not enough", GDK_KEY_P, GDK_SHIFT_MASK, std::nullopt, nullptr, true, false},
      {"a plain letter", GDK_KEY_p, 0, std::nullopt, nullptr, true, false},
      {"Ctrl pressed on its own waits for its key", GDK_KEY_Control_L, 0, std::nullopt, nullptr, true, false},
      {"a console switch", GDK_KEY_F1, GDK_CONTROL_MASK | GDK_MOD1_MASK, std::nullopt, nullptr, true, true},
      {"a console switch with Super", GDK_KEY_F12, ctrlAltSuper, std::nullopt, nullptr, true, true},
      {"the server's own stop key", GDK_KEY_BackSpace, GDK_CONTROL_MASK | GDK_MOD1_MASK, std::nullopt, nullptr, true,
       true},
      {"with Shift the F-key is free", GDK_KEY_F1, GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK,
       Stored{122, Key::kCommand | Key::kOption | Key::kShift}, "Shift+Ctrl+Alt+F1", false, false},
      {"Escape", GDK_KEY_Escape, 0, std::nullopt, nullptr, false, false},
      {"Escape with Ctrl", GDK_KEY_Escape, GDK_CONTROL_MASK, std::nullopt, nullptr, false, false},
  };
  build();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old shortcut, the stored default.
    prefs().panicKeyCode = std::int64_t{14};
    prefs().panicModifiers = std::uint64_t{0x1C0000};
    prefs().panicDisplay = std::string("Ctrl+Alt+Super+E");
    // Cleared after the preferences are written, so that the log and the counter hold only what
    // this recording causes.
    host.log.clear();
    quits = 0;

    recorder().button().clicked();
    // An assertion that ends the test, since without a running recorder the key below would go to
    // the window and the later checks would say nothing.
    ASSERT_TRUE(recorder().recording());
    EXPECT_EQ(recorder().button().get_label(), "Type a shortcut…");
    press(window, c.keyval, c.state);

    EXPECT_EQ(recorder().recording(), c.stillRecording);
    EXPECT_EQ(quits, 0) << "no key pressed while recording reaches the window's accelerators";
    if (c.stored) {
      EXPECT_EQ(prefs().panicKeyCode(), c.stored->keyCode);
      EXPECT_EQ(prefs().panicModifiers(), c.stored->modifiers);
      EXPECT_EQ(prefs().panicDisplay(), c.display);
      EXPECT_EQ(recorder().button().get_label(), c.display) << "the button shows the new shortcut at once";
    } else {
      EXPECT_EQ(prefs().panicKeyCode(), 14);
      EXPECT_EQ(prefs().panicModifiers(), 0x1C0000u);
      EXPECT_EQ(prefs().panicDisplay(), "Ctrl+Alt+Super+E");
    }
    // host.taken is false throughout this test, so a visible note can only be a refusal.
    EXPECT_EQ(recorder().note().get_visible(), c.refused);
    if (c.stillRecording) {
      EXPECT_EQ(host.log, (Log{"suspend"})) << "nothing registers a key while the recorder listens";
      // The same button starts and stops: this second click ends a recording that the key did not
      // end.
      recorder().button().clicked();
      EXPECT_FALSE(recorder().recording());
      EXPECT_FALSE(recorder().note().get_visible()) << "a refusal is forgotten once the recorder stops";
    }
    // Holds for both paths. A stored key or Escape resumed by itself, and the others through the
    // second click; a repeated call on either path would show up as an extra entry.
    EXPECT_EQ(host.log, (Log{"suspend", "resume"})) << "let go once on start, registered once on stop";
    EXPECT_EQ(recorder().button().get_label(), prefs().panicDisplay());
  }
  // Once the recorder is done, Ctrl+Q is the window's again.
  press(window, GDK_KEY_q, GDK_CONTROL_MASK);
  // Also proves that the accelerator works at all; otherwise the zeros counted above would mean
  // nothing.
  EXPECT_EQ(quits, 1);
}

TEST_F(ShieldPane, TheRecordedKeyHeldDownDoesNotReachTheWindowUntilItComesUp) {
  build();
  struct Case {
    const char* name;
    std::function<void()> between;  // after the held key's repeats, before pressing it anew
  };
  // Three ways for the swallowed key to become an ordinary one again: its release, a different
  // key, or a loss of focus, after which its release may never arrive here.
  const std::vector<Case> cases = {
      {"released", [&] { test::sendKeyRelease(window, GDK_KEY_q, GDK_CONTROL_MASK); }},
      {"another key pressed", [&] { press(window, GDK_KEY_w, GDK_CONTROL_MASK); }},
      {"the focus went away and came back",
       [&] {
         focus(window, false);
         focus(window, true);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quits = 0;
    recorder().startRecording();
    press(window, GDK_KEY_q, GDK_CONTROL_MASK);
    // The recording is over at this point, so the recorder is no longer listening when the repeats
    // arrive, and they still must not reach the accelerator.
    ASSERT_EQ(prefs().panicDisplay(), "Ctrl+Q");
    // Held: the server repeats the press.
    press(window, GDK_KEY_q, GDK_CONTROL_MASK);
    // Presses without a release in between are what a held key looks like to the window.
    press(window, GDK_KEY_q, GDK_CONTROL_MASK);
    EXPECT_EQ(quits, 0) << "a held Ctrl+Q quit once it was recorded";
    c.between();
    // Only the third case moves the focus; in the others this is true already and returns at once.
    ASSERT_TRUE(test::waitFor("the focus on the window", [&] { return window.is_active(); }, test::focusSeen));
    press(window, GDK_KEY_q, GDK_CONTROL_MASK);
    // Exactly one, from the last press. Ctrl+W has no accelerator here and the repeats before it
    // were swallowed.
    EXPECT_EQ(quits, 1) << "a new press is the window's again";
  }
}

// Goes through the ways a recording ends without a key: focus lost, panic key switched off, pane
// unmapped. Each must leave one suspend followed by one resume, or the panic key would stay
// unregistered.
TEST_F(ShieldPane, RecordingStopsWhenTheWindowLosesFocusOrThePaneIsLeft) {
  build();
  recorder().startRecording();
  focus(window, false);
  // The test waits here because the focus arrives as an event, while the switch and the hidden
  // pane below must stop the recorder before the call returns.
  ASSERT_TRUE(spinUntil([&] { return !recorder().recording(); }));
  EXPECT_EQ(host.log, (Log{"suspend", "resume"})) << "the old shortcut is registered again";
  EXPECT_EQ(prefs().panicDisplay(), "Ctrl+Alt+Super+E");

  // A key pressed after the recorder stopped is the window's.
  focus(window, true);
  ASSERT_TRUE(test::waitFor("the focus on the window", [&] { return window.is_active(); }, test::focusSeen));
  press(window, GDK_KEY_q, GDK_CONTROL_MASK);
  EXPECT_EQ(quits, 1);

  // The panic key switched off meanwhile (with the mouse): the greyed button stops waiting.
  host.log.clear();
  recorder().startRecording();
  prefs().panicEnabled = false;
  EXPECT_FALSE(recorder().recording());
  EXPECT_EQ(host.log, (Log{"suspend", "resume"}));
  // Switched on again because the next part needs a button that is not greyed.
  prefs().panicEnabled = true;

  // Another tab: the pane is unmapped.
  host.log.clear();
  recorder().startRecording();
  // Hiding the pane unmaps it, just as a stack does with a pane when another tab is chosen.
  pane->hide();
  EXPECT_FALSE(recorder().recording());
  EXPECT_EQ(host.log, (Log{"suspend", "resume"}));
}

TEST_F(ShieldPane, AShortcutHeldByAnotherProgramIsStoredAndShownAsTaken) {
  build();
  EXPECT_FALSE(recorder().note().get_visible());
  recorder().startRecording();
  // Set while the key is suspended, so it has no effect yet. The press ends the recording,
  // resumePanicKey() lifts the suspension, and only then does panicKeyTaken() return true.
  host.taken = true;  // what registering the new shortcut will find
  press(window, GDK_KEY_k, GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
  EXPECT_FALSE(recorder().recording());
  EXPECT_EQ(prefs().panicDisplay(), "Ctrl+Alt+Super+K") << "stored anyway";
  ASSERT_TRUE(recorder().note().get_visible());
  // Looks for the shortcut inside the note, so the rest of the wording may change.
  EXPECT_NE(recorder().note().get_text().find("Ctrl+Alt+Super+K"), std::string::npos) << recorder().note().get_text();

  // Recording again hides the note while the key is let go.
  recorder().startRecording();
  // startRecording() suspends the key, which makes panicKeyTaken() false although taken is still
  // true.
  EXPECT_FALSE(recorder().note().get_visible());
  // Freed before the recorder stops, so that registering the key again finds nothing in the way
  // and the note stays hidden.
  host.taken = false;
  recorder().stopRecording();
  EXPECT_FALSE(recorder().note().get_visible());
}

TEST_F(ShieldPane, AppLockChangesOnlyAfterThePasswordWasGiven) {
  struct Case {
    const char* name;
    bool before;
    bool available;
    std::optional<bool> answer;  // none: no prompt may appear
    const char* reason;
    bool after;
  };
  // Yes and no are tried in both directions. The last row has App Lock on and no way to ask, and
  // it must stay on: otherwise a missing prompt would be a way to switch it off.
  const std::vector<Case> cases = {
      {"switching off", true, true, true, "turn off App Lock", false},
      {"switching on", false, true, true, "turn on App Lock", true},
      {"cancelled switching off", true, true, false, "turn off App Lock", true},
      {"refused switching on", false, true, false, "turn on App Lock", false},
      {"no way to ask", true, false, std::nullopt, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prefs().lockEnabled = c.before;
    prompter.isAvailable = c.available;
    // The prompter lives as long as the test, so the questions of the previous case are dropped
    // before this one.
    prompter.asked.clear();
    build();
    // The reference points into the pane and ends with pane.reset() at the bottom of the loop.
    Gtk::Switch& toggle = pane->switchRow("lockEnabled")->toggle();
    EXPECT_EQ(toggle.get_active(), c.before);
    EXPECT_EQ(pane->lockUnavailableShown(), !c.available) << "the pane says when no password can be asked";

    // The user flips the switch: it keeps showing the stored value while the prompt is up.
    toggle.set_active(!c.before);
    EXPECT_EQ(prefs().lockEnabled(), c.before);
    // Checked with no settle() in between: the switch must already have gone back when
    // set_active() returns.
    EXPECT_EQ(toggle.get_active(), c.before);
    if (c.answer) {
      // Ends the test when no question was asked, as the answer below would have nothing to
      // answer. Comparing the whole log also rules out a second prompt.
      ASSERT_EQ(prompter.asked, (Log{c.reason}));
      prompter.answer(*c.answer);
    } else {
      // Lets a late prompt appear before the test claims that there was none.
      settle();
      EXPECT_TRUE(prompter.asked.empty());
    }
    settle();
    EXPECT_EQ(prefs().lockEnabled(), c.after);
    EXPECT_EQ(toggle.get_active(), c.after);
    for (const char* option : {"lockOnLaunch", "lockOnSleep", "lockAfterIdle"}) {
      EXPECT_EQ(pane->switchRow(option)->get_sensitive(), c.after) << option << " follows App Lock";
    }
    if (!c.available) {
      EXPECT_NE(pane->lockUnavailable().get_text().find("README"), std::string::npos)
          << "points to the recovery: " << pane->lockUnavailable().get_text();
    }
    // The next turn builds another pane into the same box, so this one has to be gone first.
    pane.reset();
    settle();
  }
}

TEST_F(ShieldPane, AfterThePaneWentAnAnswerStillStoresTheChoiceAndNothingReachesThePane) {
  build();
  pane->setLock(false);
  ASSERT_EQ(prompter.asked, (Log{"turn off App Lock"}));
  // The pane is destroyed while the question is still open. The answer must therefore find the
  // preferences without going through the pane.
  pane.reset();
  prompter.answer(true);
  EXPECT_FALSE(prefs().lockEnabled());
  // The settings and the host outlive the pane; their signals must not reach it (the
  // sanitizer build reports any that do).
  prefs().panicEnabled = false;
  // This and the neighbouring calls touch things the pane or its recorder shows: the switch, the
  // shortcut and the state of the key. A connection left behind would run on destroyed objects.
  prefs().panicDisplay = std::string("Ctrl+Alt+Super+K");
  host.suspendPanicKey();
  host.resumePanicKey();
  settle();
}

TEST_F(ShieldPane, EachSwitchWritesItsOwnSettingAndNothingElse) {
  struct Case {
    const char* key;
    // A reference to the live setting, so c.setting() reads its present value and assigning to it
    // writes the real preference.
    Setting<bool>& setting;
  };
  // lockEnabled is missing because it changes only after a password, and hideFromCapture because
  // its switch does nothing here; both have tests of their own.
  const std::vector<Case> cases = {
      {"shieldOnDeactivate", prefs().shieldOnDeactivate}, {"shieldOnMouseExit", prefs().shieldOnMouseExit},
      {"shieldOnIdle", prefs().shieldOnIdle},             {"panicEnabled", prefs().panicEnabled},
      {"lockOnLaunch", prefs().lockOnLaunch},             {"lockOnSleep", prefs().lockOnSleep},
      {"lockAfterIdle", prefs().lockAfterIdle},
  };
  build();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // switchRow() returns a pointer that may be null, so a key it does not know ends the test
    // instead of crashing it.
    ASSERT_NE(pane->switchRow(c.key), nullptr);
    Gtk::Switch* toggle = &pane->switchRow(c.key)->toggle();
    const bool before = c.setting();
    EXPECT_EQ(toggle->get_active(), before);
    std::vector<std::string> others;
    // Remembers every setting just before the flip, this one included; the comparison below leaves
    // it out.
    for (const auto& o : cases) others.push_back(o.setting() ? "1" : "0");
    toggle->set_active(!before);
    EXPECT_EQ(c.setting(), !before);
    for (size_t i = 0; i < cases.size(); ++i) {
      // Comparing addresses works because c is a reference into this same vector, not a copy.
      if (&cases[i] == &c) continue;
      EXPECT_EQ(cases[i].setting() ? "1" : "0", others[i]) << cases[i].key << " moved too";
    }
    // Changed elsewhere (the menus, the popover): the switch follows.
    c.setting = before;
    // The write above also puts the setting back, so each case starts from unchanged settings.
    settle();
    EXPECT_EQ(toggle->get_active(), before);
  }
}

// The screen-capture switch does nothing on Linux: off and out of reach whatever is stored,
// the note beside it saying why, and the stored value kept for where it works.
TEST_F(ShieldPane, TheCaptureSwitchIsOffAndOutOfReach) {
  // Stored as on before the pane is built, so a switch that shows off cannot merely be repeating
  // the stored value.
  prefs().hideFromCapture = true;
  build();
  SwitchRow* row = pane->switchRow("hideFromCapture");
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->toggle().get_active());
  EXPECT_FALSE(row->toggle().is_sensitive());
  EXPECT_NE(std::string(row->subtitle().get_text()).find("no effect on Linux"), std::string::npos);
  // Only the switch is out of reach. Greying the whole row would grey the explanation with it.
  EXPECT_TRUE(row->subtitle().is_sensitive()) << "the note is there to be read";
  int writes = 0;
  prefs().signalWillChange().connect([&] { ++writes; });
  // A pointer click in the middle of the switch, since set_active() would change it even while it
  // is insensitive and so prove nothing about the user.
  test::realClick(row->toggle(), row->toggle().get_allocated_width() / 2, row->toggle().get_allocated_height() / 2);
  // Relabelling must not write the displayed off state back over the stored value.
  pane->refresh();
  settle();
  EXPECT_EQ(writes, 0);
  EXPECT_TRUE(prefs().hideFromCapture());
  EXPECT_FALSE(row->toggle().get_active());
}

TEST_F(ShieldPane, ShowingThePaneWritesNothingAndOutOfRangeValuesStayStored) {
  prefs().idleSeconds = std::int64_t{7};
  prefs().lockIdleMinutes = std::int64_t{500};
  prefs().panicAction = PanicAction::lock;
  int writes = 0;
  // Connected after the values above are written and before the pane is built, so it counts only
  // what building and refreshing cause.
  prefs().signalWillChange().connect([&] { ++writes; });
  build();
  pane->refresh();
  settle();
  EXPECT_EQ(writes, 0) << "showing and relabelling the pane wrote a setting";
  EXPECT_EQ(prefs().idleSeconds(), 7);
  EXPECT_EQ(prefs().lockIdleMinutes(), 500);
  // The stored 7 is below the lower bound of 15 and the stored 500 above the upper bound of 120.
  // The texts show the bound while the preferences keep the number.
  EXPECT_EQ(pane->idleRow().title().get_text(), "After 15 seconds of inactivity") << "shown at its bound";
  EXPECT_EQ(pane->lockAfterRow().title().get_text(), "Lock after 120 min of inactivity");
  EXPECT_EQ(pane->actionPicker().menu().get_active_text(), "Lock Quvo R7");

  // Moving the control starts from what it shows.
  pane->idleStepper().more().clicked();
  // One step of 15 up from the shown 15, not from the stored 7, which would give 22.
  EXPECT_EQ(prefs().idleSeconds(), 30);
  pane->lockStepper().less().clicked();
  // Likewise one step down from the shown 120, not 499 from the stored 500.
  EXPECT_EQ(prefs().lockIdleMinutes(), 119);
  settle();
  EXPECT_EQ(pane->idleRow().title().get_text(), "After 30 seconds of inactivity");
  EXPECT_EQ(pane->lockAfterRow().title().get_text(), "Lock after 119 min of inactivity");
}

TEST_F(ShieldPane, SteppersKeepToTheirRangeAndStep) {
  struct Case {
    const char* name;
    Setting<std::int64_t>& setting;
    // A pointer to the accessor, so that one loop can drive both steppers; it is called on the
    // pane further down.
    SettingStepper& (ShieldSettings::*stepper)();
    std::int64_t low, high, step;
  };
  build();
  const std::vector<Case> cases = {
      {"idle seconds", prefs().idleSeconds, &ShieldSettings::idleStepper, 15, 900, 15},
      {"lock minutes", prefs().lockIdleMinutes, &ShieldSettings::lockStepper, 1, 120, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingStepper& stepper = (pane.get()->*c.stepper)();
    c.setting = c.low;
    settle();
    EXPECT_FALSE(stepper.less().get_sensitive());
    std::int64_t expected = c.low;
    // Runs until the stepper itself refuses to go on. From 15 to 900 in steps of 15 takes 59
    // clicks, from 1 to 120 takes 119. The assertion inside ends the loop if a click no longer
    // moves the value or if it runs past the limit.
    while (stepper.more().get_sensitive()) {
      stepper.more().clicked();
      expected += c.step;
      ASSERT_EQ(c.setting(), expected);
      // Lets the buttons catch up with the new value before the loop asks again whether more() is
      // available.
      settle();
    }
    EXPECT_EQ(c.setting(), c.high);
    stepper.less().clicked();
    // One step back from the top: 885 seconds, or 119 minutes.
    EXPECT_EQ(c.setting(), c.high - c.step);
  }
}

TEST_F(ShieldPane, PanicOptionsFollowThePanicSwitchAndTheActionIsWritten) {
  build();
  for (bool on : {false, true}) {
    prefs().panicEnabled = on;
    settle();
    EXPECT_EQ(pane->shortcutRow().get_sensitive(), on);
    EXPECT_EQ(pane->actionPicker().get_sensitive(), on);
    EXPECT_EQ(pane->recorder().button().get_label(), prefs().panicDisplay()) << "still shows the shortcut";
  }

  // The position in this list is the row in the picker, so picking 2 must store lock and picking 0
  // cover.
  const std::vector<PanicAction> order = {PanicAction::cover, PanicAction::coverAndHide, PanicAction::lock};
  for (int row = 2; row >= 0; --row) {
    pane->actionPicker().pick(row);
    EXPECT_EQ(prefs().panicAction(), order[static_cast<size_t>(row)]);
  }
}

TEST_F(ShieldPane, EveryTextIsTranslatedAndTheCaptureSwitchPromisesNothing) {
  build();
  const auto english = pane->texts();
  bool saysNoEffect = false;
  for (const auto& text : english) saysNoEffect |= text.find("no effect on Linux") != std::string::npos;
  EXPECT_TRUE(saysNoEffect) << "the screen-capture switch says it does nothing here";

  // No refresh is called here. The language change that follows has to bring up the note as well
  // as translate it, which is asserted before the texts are read.
  prompter.isAvailable = false;  // the unavailable note too
  prefs().language = std::string("ar");
  settle();
  ASSERT_TRUE(pane->lockUnavailableShown());
  for (const auto& text : pane->texts()) {
    if (text == prefs().panicDisplay()) continue;  // the shortcut is shown as stored
    EXPECT_TRUE(hasArabic(text)) << "not in the Arabic table: " << text;
  }
  // Compared with the label function itself, as the Arabic form depends on the stored number of
  // minutes.
  EXPECT_EQ(pane->lockAfterRow().title().get_text(), lockAfterLabel(prefs().lockIdleMinutes(), "ar"));
  recorder().startRecording();
  EXPECT_TRUE(hasArabic(recorder().button().get_label()));
  // Ctrl+Alt with a function key is a console switch and is refused, which brings up the first
  // kind of note.
  press(window, GDK_KEY_F2, GDK_CONTROL_MASK | GDK_MOD1_MASK);
  EXPECT_TRUE(hasArabic(recorder().note().get_text())) << recorder().note().get_text();
  recorder().stopRecording();
  host.taken = true;
  // Assigning taken notifies nobody, so the recorder is told to look again. This brings up the
  // second kind of note, about a key held by another program.
  recorder().refresh();
  EXPECT_TRUE(hasArabic(recorder().note().get_text())) << recorder().note().get_text();
  prefs().language = std::string("en");
}


// ---- Pictures of the pane in the settings window -------------------------------------------

// The brand-green pixels (#00A884, give or take the antialiasing) of a band of a picture:
// how many, and the share of them in its left half.
std::pair<int, double> greenIn(const Glib::RefPtr<Gdk::Pixbuf>& picture, int fromY, int toY) {
  // The band runs from fromY up to, but not including, toY and is cut to the picture. One that
  // misses it gives 0 for both results, so the share means something only together with the count.
  int count = 0;
  int left = 0;
  const int channels = picture->get_n_channels();
  const guint8* pixels = picture->get_pixels();
  for (int y = std::max(0, fromY); y < std::min(picture->get_height(), toY); ++y) {
    for (int x = 0; x < picture->get_width(); ++x) {
      const guint8* p = pixels + y * picture->get_rowstride() + x * channels;
      if (p[0] < 40 && p[1] > 140 && p[1] < 200 && p[2] > 100 && p[2] < 160) {
        ++count;
        if (x < picture->get_width() / 2) ++left;
      }
    }
  }
  return {count, count ? static_cast<double>(left) / count : 0.0};
}

TEST(ShieldPanePicture, InTheSettingsWindowInEnglishAndArabicWithTheLayoutMirrored) {
  test::startViews();
  struct Case {
    const char* language;
    bool rightToLeft;
  };
  for (const Case& c : std::vector<Case>{{"en", false}, {"ar", true}}) {
    SCOPED_TRACE(c.language);
    // Everything is made anew for each language and destroyed in reverse order, so the window goes
    // before the host, the desktop and the stores that its pane uses.
    test::FreshStores stores;
    // Repeated each turn because the stores of the previous turn are gone. The language is set
    // before the window is built, as the layout takes its direction then.
    L::load(stores.prefs);
    stores.prefs.language = std::string(c.language);
    settle();
    test::SilentDevice soundDevice;
    test::TestDesktop desktop({.soundDevice = &soundDevice});
    StandInShieldHost host;
    SettingsWindow window(stores.services, desktop.services);
    // A managed widget belongs to the container it is packed into, so it is deleted with the
    // window and needs no reset here.
    auto* pane = Gtk::make_managed<ShieldSettings>(stores.prefs, stores.clock, desktop.auth, host);
    window.shieldSlot().pack_start(*pane, Gtk::PACK_EXPAND_WIDGET);
    // The pane is added after the window was constructed and has to be shown itself, or the wait
    // below would never see it mapped.
    pane->show_all();
    window.select(SettingsWindow::Tab::shieldAndLock);
    window.open(false);
    ASSERT_TRUE(spinUntil([&] { return pane->get_mapped() && pane->get_allocated_width() >= 600; }));
    window.queue_draw();
    settle();

    const int width = pane->get_allocated_width();
    const int height = pane->get_allocated_height();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, width, height);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    // Draws the pane with its corner at the origin, so positions relative to the pane can be used
    // directly as rows of the picture.
    gtk_widget_draw(GTK_WIDGET(pane->gobj()), cr->cobj());
    surface->flush();
    auto picture = Glib::wrap(gdk_pixbuf_get_from_surface(surface->cobj(), 0, 0, width, height));
    ASSERT_TRUE(picture);
    picture->save((test::artefacts() / (std::string("settings-shield-") + c.language + ".png")).string(), "png");

    // "When I switch to another app" is on by default: its switch is green, at the
    // trailing edge.
    Gtk::Switch& first = pane->switchRow("shieldOnDeactivate")->toggle();
    int sx = 0, sy = 0;
    ASSERT_TRUE(first.translate_coordinates(*pane, 0, 0, sx, sy));
    // Only the rows of this one switch are searched, so the other green switches above or below do
    // not blur the result.
    const auto [count, leftShare] = greenIn(picture, sy, sy + first.get_allocated_height());
    EXPECT_GT(count, 50) << "the switch is tinted with the brand green";
    if (c.rightToLeft) {
      EXPECT_GT(leftShare, 0.9) << "the switch sits on the left in Arabic";
    } else {
      EXPECT_LT(leftShare, 0.1) << "the switch sits on the right in English";
    }
    // The shortcut button follows the direction too: after its title, so left in Arabic.
    int bx = 0, by = 0;
    ASSERT_TRUE(pane->recorder().button().translate_coordinates(*pane, 0, 0, bx, by));
    // Compares the button's left edge with the middle of the pane: in English it lies to the
    // right, so false equals false; in Arabic it lies to the left, so true equals true.
    EXPECT_EQ(bx < width / 2, c.rightToLeft) << "the shortcut button at the trailing edge";
    L::load(stores.prefs);
    // Puts the texts back to English while this turn's stores still exist, so that the next test
    // does not begin in Arabic.
    stores.prefs.language = std::string("en");
    settle();
  }
}

}  // namespace
}  // namespace quvo
