// The panic key's shortcut: the stored form and its names, and the grab itself on the
// test's X server, pressed from outside with xdotool. Each test grabs combinations of its
// own, since the tests of this program run side by side on one X server.
#include "shield/GlobalHotKey.h"

#include "shield/KeyTable.h"
#include "support/ui/Input.h"
#include "support/ui/MainLoop.h"

#include "XInputLock.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <X11/keysym.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <limits>
#include <string>
#include <vector>

// keybinder opens an X connection of its own on first use and keeps it for the life of the
// process; its memory shows only X library frames.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libX11.so\nleak:libxcb.so\n";
}

namespace quvo {
namespace {

using Key = GlobalHotKey;
constexpr std::uint64_t kDefault = Key::kControl | Key::kOption | Key::kCommand;  // the stored default

// ---- Stored form and names -------------------------------------------------------------

TEST(GlobalHotKeyNames, DescribeUsesTheLinuxNames) {
  struct Case {
    std::int64_t code;
    std::uint64_t modifiers;
    std::optional<std::string> characters;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {14, kDefault, "e", "Ctrl+Alt+Super+E"},
      {96, Key::kShift | Key::kCommand, std::nullopt, "Shift+Ctrl+F5"},
      {49, Key::kOption, " ", "Alt+Space"},
      {14, Key::kCommand | Key::kShift, "E", "Shift+Ctrl+E"},
      {35, Key::kCommand, "p", "Ctrl+P"},
      {36, Key::kControl, "\r", "Super+Return"},
      {116, Key::kCommand, std::nullopt, "Ctrl+Page Up"},
      {27, Key::kCommand, "-", "Ctrl+-"},
      {-1, Key::kCommand, "é", "Ctrl+É"},
      {-1, Key::kOption, std::nullopt, "Alt+?"},
      {-1, Key::kOption, "", "Alt"},
      {-1, Key::kOption, "\xff\xfe", "Alt+?"},
      // Caps lock (0x10000) and the function key (0x800000) add nothing.
      {14, kDefault | 0x10000 | 0x800000, "e", "Ctrl+Alt+Super+E"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Key::describe({c.code, c.modifiers, c.characters}), c.shown);
  }
}

// The panic key reads as the menus show their shortcuts: GTK's order of the modifiers and
// GTK's names of the keys that print nothing.
TEST(GlobalHotKeyNames, DescribeWritesAShortcutAsGtkLabelsIt) {
  const std::vector<std::pair<std::uint64_t, GdkModifierType>> modifiers = {
      {Key::kShift, GDK_SHIFT_MASK}, {Key::kCommand, GDK_CONTROL_MASK}, {Key::kOption, GDK_MOD1_MASK},
      {Key::kControl, GDK_SUPER_MASK}};
  for (unsigned set = 1; set < (1u << modifiers.size()); ++set) {
    std::uint64_t stored = 0;
    GdkModifierType mask = GdkModifierType(0);
    for (std::size_t i = 0; i < modifiers.size(); ++i) {
      if (!(set & (1u << i))) continue;
      stored |= modifiers[i].first;
      mask = GdkModifierType(mask | modifiers[i].second);
    }
    for (std::int64_t code = 0; code < 128; ++code) {
      const auto sym = KeyTable::keysym(code);
      if (!sym) continue;
      // Named keys by their name; letters and digits by what they type.
      std::optional<std::string> characters;
      if (!KeyTable::name(code)) {
        if (!g_ascii_isalnum(static_cast<gchar>(*sym)) || *sym > 0x7f) continue;
        characters = std::string(1, static_cast<char>(*sym));
      }
      gchar* label = gtk_accelerator_get_label(*sym, mask);
      EXPECT_EQ(Key::describe({code, stored, characters}), label) << "key code " << code;
      g_free(label);
    }
  }
}

TEST(GlobalHotKeyNames, CarbonFlagsKeepTheStoredMeaning) {
  EXPECT_EQ(Key::carbonFlags(kDefault), 0x1900u);
  EXPECT_EQ(Key::carbonFlags(kDefault | 0x10000 | 0x800000), 0x1900u);
  EXPECT_EQ(Key::carbonFlags(Key::kShift), 0x200u);
  EXPECT_EQ(Key::carbonFlags(Key::kCommand), 0x100u);
  EXPECT_EQ(Key::carbonFlags(0), 0u);
}

TEST(GlobalHotKeyNames, StoredShortcutsBecomeGrabStrings) {
  EXPECT_EQ(Key::acceleratorFor(14, kDefault), "<Control><Alt><Super>e");
  EXPECT_EQ(Key::acceleratorFor(96, Key::kShift | Key::kCommand), "<Control><Shift>F5");
  EXPECT_EQ(Key::acceleratorFor(49, Key::kOption), "<Alt>space");
  EXPECT_EQ(Key::acceleratorFor(10, kDefault), std::nullopt) << "a code the table lacks";
  EXPECT_EQ(Key::acceleratorFor(-5, kDefault), std::nullopt);
}

TEST(GlobalHotKeyNames, TheKeyTableGoesBothWays) {
  for (std::int64_t code = 0; code < 128; ++code) {
    auto sym = KeyTable::keysym(code);
    if (!sym) continue;
    EXPECT_EQ(KeyTable::keyCode(*sym), code) << code;
  }
  EXPECT_EQ(KeyTable::keyCode(XK_E), 14) << "upper case is the same key";
  EXPECT_EQ(KeyTable::keyCode(XK_Greek_alpha), std::nullopt);
  EXPECT_EQ(KeyTable::name(14), std::nullopt);
  EXPECT_EQ(KeyTable::name(53), "Escape");
}

TEST(GlobalHotKeyNames, KeysTheServerKeepsForItselfAreNeverGrabbed) {
  using U = Key::Unusable;
  const std::uint64_t ctrlAlt = Key::kCommand | Key::kOption;
  struct Case {
    std::int64_t code;
    std::uint64_t modifiers;
    U expected;
  };
  const std::vector<Case> cases = {
      {122, ctrlAlt, U::consoleSwitch},                 // F1
      {111, ctrlAlt, U::consoleSwitch},                 // F12
      {96, ctrlAlt | Key::kControl, U::consoleSwitch},  // F5: Super does not change the server's level
      {51, ctrlAlt, U::stopsServer},                    // Backspace
      {51, kDefault, U::stopsServer},
      {122, ctrlAlt | Key::kShift, U::none},  // Shift picks another level: a plain F1
      {105, ctrlAlt, U::none},                // F13 switches nothing
      {122, Key::kCommand, U::none},
      {122, Key::kOption | Key::kControl, U::none},
      {51, Key::kCommand | Key::kShift, U::none},
      {14, kDefault, U::none},
      {10, kDefault, U::unknownKey},
      {-1, kDefault, U::unknownKey},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Key::unusable(c.code, c.modifiers), c.expected) << c.code << " " << c.modifiers;
    if (c.expected != U::none) {
      EXPECT_EQ(Key::create(c.code, c.modifiers, [] {}), nullptr) << c.code << ": a grab that can never fire";
    }
  }
}

TEST(GlobalHotKeyNames, KeyCodesOutOfRangeAreRefusedWithoutADisplay) {
  int runs = 0;
  EXPECT_EQ(Key::create(-1, kDefault, [&] { ++runs; }), nullptr);
  EXPECT_EQ(Key::create(std::int64_t{1} << 32, kDefault, [&] { ++runs; }), nullptr);
  EXPECT_EQ(Key::create(std::numeric_limits<std::int64_t>::max(), kDefault, [&] { ++runs; }), nullptr);
  EXPECT_EQ(runs, 0);
}

// ---- The grab on the X server ------------------------------------------------------------

using test::xdotool;

class GlobalHotKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureGtk(); }
  test::XInputLock m_input;

  // Counts the presses of one key that reach this program's root window (grabbed keys).
  struct RootKeyPresses {
    explicit RootKeyPresses(KeySym sym)
        : code(XKeysymToKeycode(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), sym)) {
      gdk_window_add_filter(gdk_get_default_root_window(), &RootKeyPresses::filter, this);
    }
    ~RootKeyPresses() { gdk_window_remove_filter(gdk_get_default_root_window(), &RootKeyPresses::filter, this); }
    static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
      auto* self = static_cast<RootKeyPresses*>(data);
      const auto* event = static_cast<XEvent*>(xevent);
      if (event->type == KeyPress && event->xkey.keycode == self->code) ++self->count;
      return GDK_FILTER_CONTINUE;
    }
    unsigned code;
    int count = 0;
  };

  // Another X client, for grabbing a combination before Quvo does.
  struct OtherClient {
    OtherClient() : display(XOpenDisplay(nullptr)) {}
    ~OtherClient() {
      if (display) XCloseDisplay(display);
    }
    // Grabs the key with Ctrl+Alt+Super; gives whether the server agreed.
    bool grab(KeySym sym) {
      static bool refused;
      refused = false;
      auto old = XSetErrorHandler([](Display*, XErrorEvent* e) {
        if (e->error_code == BadAccess) refused = true;
        return 0;
      });
      XGrabKey(display, XKeysymToKeycode(display, sym), ControlMask | Mod1Mask | Mod4Mask, DefaultRootWindow(display),
               True, GrabModeAsync, GrabModeAsync);
      XSync(display, False);
      XSetErrorHandler(old);
      return !refused;
    }
    void ungrab(KeySym sym) {
      XUngrabKey(display, XKeysymToKeycode(display, sym), ControlMask | Mod1Mask | Mod4Mask,
                 DefaultRootWindow(display));
      XSync(display, False);
    }
    Display* display;
  };
};

TEST_F(GlobalHotKeyTest, PressRunsTheActionOnceAlsoWhenHeld) {
  int presses = 0;
  int marks = 0;
  // Not the default panic key: the application tests running beside this one hold it.
  auto key = Key::create(32, kDefault, [&] { ++presses; });
  ASSERT_NE(key, nullptr) << "Ctrl+Alt+Super+U could not be grabbed";
  // A second shortcut pressed after the one under test: when its action has run, every
  // event before it has been handled too.
  auto mark = Key::create(12, kDefault, [&] { ++marks; });
  ASSERT_NE(mark, nullptr);

  xdotool({"key", "ctrl+alt+super+u"});
  ASSERT_TRUE(test::spinUntil([&] { return presses == 1; }));

  // Held: the X server repeats the key (as presses without releases) until it comes up.
  RootKeyPresses seen(XK_u);
  xdotool({"keydown", "ctrl+alt+super+u"});
  ASSERT_TRUE(test::spinUntil([&] { return seen.count >= 4; })) << "the server never repeated the held key";
  xdotool({"keyup", "u", "keyup", "ctrl+alt+super", "key", "ctrl+alt+super+q"});
  ASSERT_TRUE(test::spinUntil([&] { return marks == 1; }));
  EXPECT_EQ(presses, 2) << seen.count << " presses of a held key must not cover and uncover";

  xdotool({"key", "ctrl+alt+super+u", "key", "ctrl+alt+super+q"});
  ASSERT_TRUE(test::spinUntil([&] { return marks == 2; }));
  EXPECT_EQ(presses, 3) << "a new press after the release runs again";
}

TEST_F(GlobalHotKeyTest, ACombinationHeldByAnotherApplicationIsTaken) {
  OtherClient other;
  ASSERT_NE(other.display, nullptr);
  ASSERT_TRUE(other.grab(XK_t));
  EXPECT_EQ(Key::create(17, kDefault, [] {}), nullptr);

  other.ungrab(XK_t);
  auto key = Key::create(17, kDefault, [] {});
  ASSERT_NE(key, nullptr) << "free again once the other application lets go";
  EXPECT_EQ(key->accelerator(), "<Control><Alt><Super>t");
  EXPECT_FALSE(other.grab(XK_t)) << "now Quvo holds it";
  key.reset();
  EXPECT_TRUE(other.grab(XK_t)) << "released with the object";
  other.ungrab(XK_t);
}

TEST_F(GlobalHotKeyTest, EachKeyRunsItsOwnActionAndNothingOnceReleased) {
  int r = 0;
  int y = 0;
  auto keyR = Key::create(15, kDefault, [&] { ++r; });
  auto keyY = Key::create(16, kDefault, [&] { ++y; });
  ASSERT_NE(keyR, nullptr);
  ASSERT_NE(keyY, nullptr);
  EXPECT_NE(keyR->id(), keyY->id());

  xdotool({"key", "ctrl+alt+super+r"});
  ASSERT_TRUE(test::spinUntil([&] { return r == 1; }));
  xdotool({"key", "ctrl+alt+super+y"});
  ASSERT_TRUE(test::spinUntil([&] { return y == 1; }));
  EXPECT_EQ(r, 1);

  keyR.reset();
  xdotool({"key", "ctrl+alt+super+r", "key", "ctrl+alt+super+y"});
  ASSERT_TRUE(test::spinUntil([&] { return y == 2; }));
  EXPECT_EQ(r, 1) << "a released key runs nothing";
}

TEST_F(GlobalHotKeyTest, OneProcessHoldsACombinationOnceAndFailuresUseUpIds) {
  auto first = Key::create(34, kDefault, [] {});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Key::create(34, kDefault, [] {}), nullptr) << "a second grab would end with the first";
  auto second = Key::create(31, kDefault, [] {});
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->id(), first->id() + 2) << "the refused creation used up an id";
}

}  // namespace
}  // namespace quvo
