// The settings window: its seven tabs in order with their titles and symbols, its size,
// the title that follows the pane, closing that keeps everything, hiding behind the lock
// and panic, and pictures of the panes in English and Arabic with the layout mirrored.
#include "model/AppState.h"
#include "model/L.h"
#include "model/NotificationSoundHost.h"
#include "model/Preferences.h"
#include "settings/AppearanceSettings.h"
#include "settings/ChatToolsSettings.h"
#include "settings/GeneralSettings.h"
#include "settings/NotificationSettings.h"
#include "settings/NumbersSettings.h"
#include "settings/PrivacySettings.h"
#include "settings/SettingsWindow.h"

#include "settings/ViewTestSupport.h"
#include "support/FreshStores.h"
#include "support/TestDesktop.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quvo {
namespace {

using test::settle;
using test::spinUntil;
using Tab = SettingsWindow::Tab;

// Each test gets a fixture of its own, with new stores and a new desktop, and builds the window
// itself through make(), so it can set preferences before any widget exists. The window works on
// services that belong to stores and desktop, so it is declared after both and would be destroyed
// before them even without TearDown().
class SettingsWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::startViews(); }

  void SetUp() override {
    // L gets this test's preferences before a window is built. Later a test only assigns
    // prefs.language and expects L::t() to answer in the new language.
    L::load(prefs);
    settle();
  }
  // The window goes first, so putting the language back has no widgets to relabel, and settle()
  // runs what is still pending while the stores exist.
  void TearDown() override {
    window.reset();
    prefs.language = std::string("en");
    settle();
  }

  // The new window is constructed before the assignment destroys an old one. A loop that calls
  // make() again therefore resets window first, or two settings windows would exist for a moment.
  SettingsWindow& make() {
    window = std::make_unique<SettingsWindow>(stores.services, desktop.services);
    return *window;
  }
  // Shows the window and waits until it is drawn at its size.
  void showAndWait() {
    window->open(false);
    // Being mapped is not enough, as a widget can be mapped before it has its real size.
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
    // calling test goes on.
    ASSERT_TRUE(spinUntil([&] { return window->get_mapped() && window->stack().get_allocated_width() >= 640; }));
    settle();
  }

  test::FreshStores stores;
  // Both references are bound while the fixture is constructed, so stores has to stay declared
  // above them.
  Preferences& prefs = stores.prefs;
  AppState& state = stores.state;
  test::SilentDevice soundDevice;
  // The desktop keeps a pointer to soundDevice, so the device is declared first and outlives it.
  test::TestDesktop desktop{{.soundDevice = &soundDevice}};
  std::unique_ptr<SettingsWindow> window;
};

// The loop selects each tab and checks that title, button and visible pane agree. It also collects
// the buttons in the expected order, because their positions can only be compared once the window
// has been laid out further down.
TEST_F(SettingsWindowTest, SevenTabsInOrderWithTitlesAndSymbolsThatExist) {
  SettingsWindow& w = make();
  struct Case {
    Tab tab;
    const char* title;
  };
  const std::vector<Case> cases = {{Tab::privacy, "Privacy"},       {Tab::shieldAndLock, "Shield & Lock"},
                                   {Tab::appearance, "Appearance"}, {Tab::chatTools, "Chat Tools"},
                                   {Tab::numbers, "Numbers"},       {Tab::notifications, "Notifications"},
                                   {Tab::general, "General"}};
  // Symbols are looked up by name in the default icon theme, so this check depends on the icons
  // installed on the machine that runs the tests.
  auto theme = Gtk::IconTheme::get_default();
  std::vector<Gtk::Widget*> buttons;
  for (const Case& c : cases) {
    EXPECT_STREQ(SettingsWindow::title(c.tab), c.title);
    EXPECT_TRUE(theme->has_icon(SettingsWindow::icon(c.tab))) << SettingsWindow::icon(c.tab) << " is not installed";
    w.select(c.tab);
    EXPECT_EQ(w.get_title(), c.title) << "the window is titled after its pane";
    EXPECT_TRUE(w.tabButton(c.tab).get_active());
    EXPECT_EQ(w.stack().get_visible_child(), &w.pane(c.tab));
    buttons.push_back(&w.tabButton(c.tab));
  }
  // Addresses are compared: pane() must hand out the very widget that the typed accessor returns,
  // not another of the same kind. The cast brings both sides to the same pointer type.
  EXPECT_EQ(&w.pane(Tab::privacy), static_cast<Gtk::Widget*>(&w.privacy()));
  EXPECT_EQ(&w.pane(Tab::notifications), static_cast<Gtk::Widget*>(&w.notifications()));
  EXPECT_EQ(&w.pane(Tab::shieldAndLock), static_cast<Gtk::Widget*>(&w.shieldSlot()));

  // A click on a tab shows its pane.
  w.tabButton(Tab::numbers).clicked();
  // The loop ended on General, so Numbers can only be the result of the click.
  EXPECT_EQ(w.selected(), Tab::numbers);
  EXPECT_EQ(w.get_title(), "Numbers");

  showAndWait();
  EXPECT_FALSE(w.get_resizable());
  // Allocations mean something only after showAndWait(); before that the widgets have no real
  // size.
  EXPECT_EQ(w.stack().get_allocated_width(), SettingsWindow::kWidth);
  EXPECT_EQ(w.stack().get_allocated_height(), SettingsWindow::kHeight);
  // In order from the leading edge.
  for (size_t i = 1; i < buttons.size(); ++i) {
    // Comparing neighbours is enough: seven buttons give six comparisons, and if each holds the
    // whole row is in order.
    EXPECT_GT(buttons[i]->get_allocation().get_x(), buttons[i - 1]->get_allocation().get_x()) << i;
  }
}

TEST_F(SettingsWindowTest, ClosingHidesAndKeepsThePaneAndItsState) {
  SettingsWindow& w = make();
  w.select(Tab::notifications);
  // The text goes into the editor while another pane is selected and is never applied. Finding it
  // again after reopening shows that the widgets themselves were kept, not filled anew from the
  // preferences.
  w.privacy().cssEditor().get_buffer()->set_text("unapplied {}");
  showAndWait();
  w.close();  // as the close button does
  // GTK carries out close() from the main loop, so the window is still visible right after the
  // call and the test has to wait.
  ASSERT_TRUE(spinUntil([&] { return !w.get_visible(); }));
  EXPECT_FALSE(w.wanted());
  showAndWait();
  EXPECT_EQ(w.selected(), Tab::notifications);
  EXPECT_EQ(w.privacy().css(), "unapplied {}");
}

TEST_F(SettingsWindowTest, LockedOrInPanicTheWindowIsOutOfReachAndComesBackAfter) {
  SettingsWindow& w = make();
  w.select(Tab::privacy);
  showAndWait();
  struct Case {
    const char* label;
    // A reference, so that assigning to it changes the real AppState. It stays assignable through
    // a const Case, since const does not reach through a reference member.
    Published<bool>& flag;
  };
  for (const Case& c : std::vector<Case>{{"locked", state.locked}, {"panic", state.panic}}) {
    c.flag = true;
    // There is no settle() before this check: the window has to hide during the assignment itself,
    // not in a later turn of the main loop.
    EXPECT_FALSE(w.get_visible()) << c.label << ": hidden at once, with the cover";
    EXPECT_FALSE(w.get_sensitive()) << c.label;
    // Nothing reaches a setting while blocked, not even a request to open the window.
    w.open(true);
    // Gives a delayed show the chance to happen, so that the check below would catch it.
    settle();
    EXPECT_FALSE(w.get_visible()) << c.label;
    c.flag = false;
    EXPECT_TRUE(w.get_visible()) << c.label << ": back after the unlock";
    EXPECT_TRUE(w.get_sensitive()) << c.label;
    EXPECT_EQ(w.selected(), Tab::privacy) << c.label;
  }
  // A window the user closed stays closed after an unlock.
  w.close();
  // The close must have taken effect before the lock is switched, or the window would still count
  // as open and its return after the unlock would be right.
  ASSERT_TRUE(spinUntil([&] { return !w.get_visible(); }));
  state.locked = true;
  state.locked = false;
  // Unlike the loop above, which expects the window back at once, this expects nothing to happen,
  // so pending work is run first to catch a late show.
  settle();
  EXPECT_FALSE(w.get_visible());
}

TEST_F(SettingsWindowTest, TextsFollowTheLanguageWithoutARebuild) {
  SettingsWindow& w = make();
  // Taken before the language changes, to compare with the pane found afterwards: the same address
  // means it was relabelled in place.
  Gtk::Widget* privacyPane = &w.pane(Tab::privacy);
  prefs.language = std::string("ar");
  settle();
  EXPECT_EQ(w.get_title(), L::t("Privacy"));
  // The check above would also pass if both sides had stayed English; this one rules that out.
  EXPECT_NE(w.get_title(), "Privacy");
  EXPECT_EQ(w.privacy().blurSwitch().title().get_text(), L::t("Privacy Blur"));
  EXPECT_EQ(&w.pane(Tab::privacy), privacyPane);
  // Direction is settled when the window is built, which is why the picture tests below build a
  // new window for each language.
  EXPECT_EQ(w.privacy().blurSwitch().get_direction(), Gtk::TEXT_DIR_LTR) << "the direction stays as built";
}

// The share of a picture's brand-green pixels that lie in its left half, and how many there are.
struct GreenSpread {
  // Runs from 0 to 1. It stays 0 when no green was found, which would pass a check for the right
  // half as well, so callers must also look at count.
  double leftShare = 0;
  int count = 0;
};
// Scans the full width of the rows from fromY up to, but not including, toY. The band keeps out
// green parts higher or lower in the pane, but other green in the same rows counts too. Rows
// outside the picture are cut off, so a band that misses it gives a count of 0.
GreenSpread greenIn(const Glib::RefPtr<Gdk::Pixbuf>& picture, int fromY, int toY) {
  GreenSpread spread;
  int left = 0;
  const int channels = picture->get_n_channels();
  const guint8* pixels = picture->get_pixels();
  for (int y = std::max(0, fromY); y < std::min(picture->get_height(), toY); ++y) {
    for (int x = 0; x < picture->get_width(); ++x) {
      // Rows may be padded, so the step from one row to the next is the rowstride and not width
      // times channels.
      const guint8* p = pixels + y * picture->get_rowstride() + x * channels;
      // #00A884, give or take the antialiasing.
      if (p[0] < 40 && p[1] > 140 && p[1] < 200 && p[2] > 100 && p[2] < 160) {
        // Solid green is 0, 168, 132 and passes all the bounds. White fails on red alone, and an
        // edge pixel blended half with white, about 127, 211, 193, is left out.
        ++spread.count;
        if (x < picture->get_width() / 2) ++left;
      }
    }
  }
  // The cast avoids integer division: 30 of 40 gives 0.75, where plain integers would give 0.
  spread.leftShare = spread.count ? static_cast<double>(left) / spread.count : 0;
  return spread;
}

// The pane as it draws itself, on white.
Glib::RefPtr<Gdk::Pixbuf> pictureOf(Gtk::Widget& pane) {
  // The size comes from the allocation, so the pane must be mapped and laid out before this is
  // called.
  const int width = pane.get_allocated_width();
  const int height = pane.get_allocated_height();
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, width, height);
  auto cr = Cairo::Context::create(surface);
  // A new RGB24 surface starts out black, and whatever the pane leaves unpainted would stay so.
  cr->set_source_rgb(1, 1, 1);
  cr->paint();
  // The widget's top left corner lands on the origin of the context, so coordinates relative to
  // the pane are also coordinates in the picture.
  gtk_widget_draw(GTK_WIDGET(pane.gobj()), cr->cobj());
  surface->flush();
  // The pixbuf comes with a reference of its own, which Glib::wrap takes over. It can be null, so
  // callers assert on the result.
  return Glib::wrap(gdk_pixbuf_get_from_surface(surface->cobj(), 0, 0, width, height));
}

TEST_F(SettingsWindowTest, PicturesOfThePanesInEnglishAndArabicMirrorTheLayout) {
  struct Case {
    const char* language;
    bool rightToLeft;
  };
  for (const Case& c : std::vector<Case>{{"en", false}, {"ar", true}}) {
    prefs.language = std::string(c.language);
    // The two switches probed below are green only when on. This and the language are set before
    // make(), as the direction no longer changes afterwards.
    prefs.privacyEnabled = true;
    prefs.notificationsEnabled = true;
    settle();
    SettingsWindow& w = make();
    // Per pane, a part drawn in the brand green and the edge it keeps to in English: the
    // first switch (on) at the trailing edge, the first number's avatar at the leading one.
    struct Probe {
      Tab tab;
      const char* name;
      // A function rather than a reference, so the part is looked up only once its pane has been
      // selected and shown. With no number rows, at(0) throws and the test fails.
      std::function<Gtk::Widget&()> part;
      bool trailing;
    };
    const std::vector<Probe> probes = {
        {Tab::privacy, "privacy", [&]() -> Gtk::Widget& { return w.privacy().blurSwitch().toggle(); }, true},
        {Tab::notifications, "notifications", [&]() -> Gtk::Widget& { return w.notifications().enabled().toggle(); },
         true},
        {Tab::numbers, "numbers", [&]() -> Gtk::Widget& { return w.numbers().rows().at(0)->avatar(); }, false},
    };
    for (const Probe& probe : probes) {
      const Tab tab = probe.tab;
      w.select(tab);
      showAndWait();
      Gtk::Widget& part = probe.part();
      // The window already had its size: wait for the newly shown pane to be laid out.
      ASSERT_TRUE(spinUntil([&] { return part.get_mapped() && part.get_allocated_width() > 1; })) << probe.name;
      // Carries out a pending resize now, so that the picture and the coordinates below come from
      // the same layout.
      w.check_resize();
      w.queue_draw();
      settle();
      Gtk::Widget& pane = w.pane(tab);
      auto picture = pictureOf(pane);
      ASSERT_TRUE(picture);
      const std::string name = std::string("settings-") + probe.name + "-" + c.language + ".png";
      picture->save((test::artefacts() / name).string(), "png");

      int sx = 0, sy = 0;
      ASSERT_TRUE(part.translate_coordinates(pane, 0, 0, sx, sy)) << name;
      const GreenSpread spread = greenIn(picture, sy, sy + part.get_allocated_height());
      EXPECT_GT(spread.count, 50) << name << ": drawn in the brand green";
      // Trailing in English is left in Arabic, leading in English is right in Arabic.
      if (c.rightToLeft != probe.trailing) {
        // In English a trailing part gives false != true, so right; in Arabic true != true, so
        // left. The leading avatar gives false != false in English, so left, and true != false in
        // Arabic, so right.
        EXPECT_LT(spread.leftShare, 0.1) << name << ": on the right";
      } else {
        EXPECT_GT(spread.leftShare, 0.9) << name << ": on the left";
      }
    }
    EXPECT_EQ(w.stack().get_allocated_width(), SettingsWindow::kWidth) << c.language << ": the tabs fit the width";
    // The whole window as the X server shows it, header and tabs included, to look at.
    if (auto gdk = w.get_window()) {
      auto shot = Gdk::Pixbuf::create(gdk, 0, 0, gdk->get_width(), gdk->get_height());
      // The shot is only for people to look at, so failing to get one does not fail the test.
      if (shot) shot->save((test::artefacts() / (std::string("settings-window-") + c.language + ".png")).string(), "png");
    }
    // The tabs run from the leading edge too.
    const int privacyX = w.tabButton(Tab::privacy).get_allocation().get_x();
    const int generalX = w.tabButton(Tab::general).get_allocation().get_x();
    EXPECT_EQ(privacyX > generalX, c.rightToLeft) << c.language;
    // From here w refers to a destroyed window. The next turn changes the language with no window
    // alive and then builds a new one.
    window.reset();
    settle();
  }
}

TEST_F(SettingsWindowTest, PicturesOfTheAppearanceAndGeneralPanesInEnglishAndArabic) {
  struct Case {
    const char* language;
    bool rightToLeft;
  };
  for (const Case& c : std::vector<Case>{{"en", false}, {"ar", true}}) {
    prefs.language = std::string(c.language);
    // Set before the window is built, because the probes below expect both switches to be on and
    // drawn in this very green.
    prefs.accentColor = std::string("#00A884");
    prefs.wallpaperKind = std::string("gradient");
    prefs.keepRunning = true;
    settle();
    SettingsWindow& w = make();
    struct Pane {
      Tab tab;
      const char* name;
      Gtk::Switch* first;  // on, drawn in the brand green
    };
    for (const Pane& p : std::vector<Pane>{{Tab::appearance, "appearance", &w.appearance().accentSwitch().toggle()},
                                           {Tab::general, "general", &w.general().keepRunning().toggle()}}) {
      w.select(p.tab);
      showAndWait();
      w.queue_draw();
      settle();
      Gtk::Widget& pane = w.pane(p.tab);
      EXPECT_EQ(pane.get_allocated_width(), SettingsWindow::kWidth) << p.name;
      auto picture = pictureOf(pane);
      ASSERT_TRUE(picture);
      const std::string name = std::string("settings-") + p.name + "-" + c.language + ".png";
      picture->save((test::artefacts() / name).string(), "png");
      if (auto gdk = w.get_window()) {
        auto shot = Gdk::Pixbuf::create(gdk, 0, 0, gdk->get_width(), gdk->get_height());
        const std::string file = std::string("settings-window-") + p.name + "-" + c.language + ".png";
        if (shot) shot->save((test::artefacts() / file).string(), "png");
      }
      int sx = 0, sy = 0;
      ASSERT_TRUE(p.first->translate_coordinates(pane, 0, 0, sx, sy));
      const GreenSpread spread = greenIn(picture, sy, sy + p.first->get_allocated_height());
      EXPECT_GT(spread.count, 50) << name << ": the switch is tinted with the brand green";
      if (c.rightToLeft) {
        // Both probed switches sit at the trailing edge, so the language alone decides the side
        // here.
        EXPECT_GT(spread.leftShare, 0.9) << name << ": the switch sits on the left in Arabic";
      } else {
        EXPECT_LT(spread.leftShare, 0.1) << name << ": the switch sits on the right in English";
      }
    }
    // In Arabic no text of either pane is left in English, but for those shown as written
    // (colour-picker titles, the version, the web client's host, the download path).
    if (c.rightToLeft) {
      // These are compared with a label's whole text: a longer label that merely contains one of
      // them is still examined. The host and the path are asked for, so the list holds on any
      // machine.
      const std::vector<std::string> asWritten = {"Accent",        "Colour", "My messages", "Received messages",
                                                  GeneralSettings::connectsTo(), prefs.downloadsURL().string()};
      std::vector<std::string> english;
      // The lambda calls itself, so it needs a std::function with a name it can capture; with auto
      // it could not refer to itself.
      std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
          std::string text = label->get_text();
          if (std::find(asWritten.begin(), asWritten.end(), text) == asWritten.end()) {
            // The product name stays in Latin letters.
            for (const std::string brand : {"Quvo R7", "Quvo"}) {
              // The longer name goes first. Erasing "Quvo" from "Quvo R7" would leave " R7", whose
              // R counts as a Latin letter.
              for (size_t at; (at = text.find(brand)) != std::string::npos;) text.erase(at, brand.size());
            }
            // Arabic text is made of UTF-8 bytes above 0x7F, which may be negative as char, and
            // passing a negative value to isalpha is undefined; hence the cast.
            const auto latin = [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)) != 0; };
            if (std::any_of(text.begin(), text.end(), latin)) {
              // The label's full text is kept, not the shortened copy, so that a failure shows
              // what to look for.
              english.push_back(label->get_text());
            }
          }
        }
        if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
          for (Gtk::Widget* child : container->get_children()) walk(*child);
        }
      };
      walk(w.appearance());
      walk(w.general());
      // Comparing with an empty list, rather than asking for empty(), prints each leftover text
      // when it fails.
      EXPECT_EQ(english, std::vector<std::string>{}) << "texts missing from the Arabic table";
    }
    window.reset();
    settle();
  }
}

TEST_F(SettingsWindowTest, PictureOfTheChatToolsPaneInEnglishAndArabic) {
  struct Case {
    const char* language;
    bool rightToLeft;
  };
  for (const Case& c : std::vector<Case>{{"en", false}, {"ar", true}}) {
    prefs.language = std::string(c.language);
    prefs.quickReplies = std::vector<std::string>{"On my way!", "Thank you!"};
    prefs.hiddenChatHashes = std::vector<std::string>{"a1", "b2"};
    auto posted = ScheduledMessage::make("447700900123", "Anna", "See you at eight", stores.clock.now() + 600,
                                         std::string("main"));
    // Marked by hand as already notified. It is the only message stored, and the test below
    // expects an Open Chat button and one reminder row for it.
    posted.notified = true;
    prefs.setScheduledMessages({posted}, stores.clock);
    settle();
    SettingsWindow& w = make();
    w.select(Tab::chatTools);
    showAndWait();
    ChatToolsSettings& pane = w.chatTools();
    Gtk::Widget& open = pane.openChatButton();
    // Relies on the quick replies stored above; with none, at(0) would throw.
    Gtk::Widget& hint = pane.replyRows().at(0)->hint();
    ASSERT_TRUE(spinUntil([&] { return open.get_mapped() && open.get_allocated_width() > 1; }));
    w.queue_draw();
    settle();
    Gtk::Widget& shown = w.pane(Tab::chatTools);
    EXPECT_EQ(shown.get_allocated_width(), SettingsWindow::kWidth);
    auto picture = pictureOf(shown);
    ASSERT_TRUE(picture);
    const std::string name = std::string("settings-chattools-") + c.language + ".png";
    picture->save((test::artefacts() / name).string(), "png");
    if (auto gdk = w.get_window()) {
      auto shot = Gdk::Pixbuf::create(gdk, 0, 0, gdk->get_width(), gdk->get_height());
      const std::string file = std::string("settings-window-chattools-") + c.language + ".png";
      if (shot) shot->save((test::artefacts() / file).string(), "png");
    }
    // "Open Chat" keeps to the trailing edge, a reply's shortcut hint to the leading one.
    struct Probe {
      const char* what;
      Gtk::Widget& part;
      bool trailing;
    };
    for (const Probe& probe : std::vector<Probe>{{"Open Chat", open, true}, {"shortcut hint", hint, false}}) {
      int x = 0, y = 0;
      ASSERT_TRUE(probe.part.translate_coordinates(shown, 0, 0, x, y)) << probe.what;
      // Compares the middle of the part with the middle of the pane. Position is used here, not
      // colour, so the part need not be green.
      const bool onRight = x + probe.part.get_allocated_width() / 2 > SettingsWindow::kWidth / 2;
      // "Open Chat" gives true != false in English, so right, and true != true in Arabic, so left.
      // The hint is the other way round.
      EXPECT_EQ(onRight, probe.trailing != c.rightToLeft) << name << ": " << probe.what;
    }
    // In Arabic only what is shown as written stays in Latin letters: the user's own texts,
    // the shortcuts, the new-chat footer and "Send at".
    if (c.rightToLeft) {
      const std::vector<std::string> asWritten = {"On my way!", "Thank you!", "Anna", "See you at eight",
                                                  "Send at", pane.newChatFooter().get_text()};
      std::vector<std::string> english;
      std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
        // Labels that are hidden themselves are passed over here, though their siblings and
        // children are still walked.
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_visible()) {
          std::string text = label->get_text();
          if (std::find(asWritten.begin(), asWritten.end(), text) == asWritten.end()) {
            for (const std::string kept : {"Quvo R7", "Quvo", "Alt+Super+", "Ctrl+Super+H", "WhatsApp"}) {
              // Only the listed pieces are cut out. "Alt+Super+1" becomes "1" and passes, while a
              // translated sentence around a shortcut is still checked for other Latin letters.
              for (size_t at; (at = text.find(kept)) != std::string::npos;) text.erase(at, kept.size());
            }
            const auto latin = [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)) != 0; };
            if (std::any_of(text.begin(), text.end(), latin)) english.push_back(label->get_text());
          }
        }
        if (auto* button = dynamic_cast<Gtk::Button*>(&widget); button && !button->get_label().empty()) {
          const std::string text = button->get_label();
          const auto latin = [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)) != 0; };
          // A button's own text gets none of the exceptions made for labels: one Latin letter is
          // enough to report it.
          if (std::any_of(text.begin(), text.end(), latin)) english.push_back(text);
        }
        if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
          for (Gtk::Widget* child : container->get_children()) walk(*child);
        }
      };
      walk(pane);
      // walk() goes down through children only, so the menu's items are handed to it separately.
      for (Gtk::Widget* item : pane.dndMenu().get_children()) walk(*item);
      // The reminder's time is in the locale's own digits and month names.
      std::erase(english, pane.reminderRows().at(0)->when().get_text());
      EXPECT_EQ(english, std::vector<std::string>{}) << "texts missing from the Arabic table";
    }
    window.reset();
    settle();
  }
}

}  // namespace
}  // namespace quvo
