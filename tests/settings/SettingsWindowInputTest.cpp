// The settings window under a person's mouse and keyboard, through the test's own X server:
// the wheel scrolls a pane past every kind of control without changing one, a click in an
// editor puts the caret there and typing lands in it, Tab leaves an editor and the window
// keeps its size whatever is typed, and the window's keys close it and switch its tabs.
#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "settings/ChatToolsSettings.h"
#include "settings/AppearanceSettings.h"
#include "settings/PrivacySettings.h"
#include "settings/SettingsWindow.h"

#include "settings/ViewTestSupport.h"
#include "support/FreshStores.h"
#include "support/TestDesktop.h"
#include "support/ui/Input.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quvo {
namespace {

using test::settle;
using test::spinUntil;
using Tab = SettingsWindow::Tab;

class SettingsWindowInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::startViews(); }

  void SetUp() override {
    L::load(prefs);
    prefs.privacyEnabled = true;
    prefs.notificationsEnabled = true;
    settle();
    window = std::make_unique<SettingsWindow>(stores.services, desktop.services);
  }
  void TearDown() override {
    window.reset();
    settle();
  }

  // Shows the window on `tab`, laid out at its size, with the keyboard focus.
  void showOn(Tab tab) {
    window->select(tab);
    window->open(true);
    ASSERT_TRUE(spinUntil([&] { return window->get_mapped() && window->stack().get_allocated_width() >= 640; }, 60))
        << "the window was never shown at its size";
    test::xFocus(*window);
    settle();
  }

  // Scrolls `pane` so that `control` stands in the middle of what shows, and waits until it
  // is drawn there. Measured again until it is: on a loaded machine a pane just shown may
  // not be laid out yet, and a place read from it then is not where the control ends up.
  static void bringIntoView(Gtk::ScrolledWindow& pane, Gtk::Widget& control) {
    auto adjustment = pane.get_vadjustment();
    ASSERT_TRUE(spinUntil(
        [&] {
          int x = 0;
          int y = 0;
          if (!control.get_mapped() || control.get_allocated_height() <= 1 ||
              !control.translate_coordinates(pane, 0, 0, x, y)) {
            return false;
          }
          if (y > 0 && y + control.get_allocated_height() < pane.get_allocated_height()) return true;
          // Where the control shows now, from the top of what the pane shows.
          const double wanted = std::clamp(adjustment->get_value() + y - adjustment->get_page_size() / 2,
                                           adjustment->get_lower(), adjustment->get_upper() - adjustment->get_page_size());
          if (wanted != adjustment->get_value()) adjustment->set_value(wanted);
          return false;
        },
        60))
        << "the control never came into view";
    settle();
  }

  // The first widget of type W in `root`, in the order they are laid out.
  template <typename W>
  static W* first(Gtk::Widget& root) {
    if (auto* found = dynamic_cast<W*>(&root)) return found;
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
      for (Gtk::Widget* child : container->get_children()) {
        if (W* found = first<W>(*child)) return found;
      }
    }
    return nullptr;
  }

  static bool focusIn(Gtk::Window& window, Gtk::Widget& widget) {
    Gtk::Widget* focus = window.get_focus();
    return focus && (focus == &widget || focus->is_ancestor(widget));
  }

  test::FreshStores stores;
  Preferences& prefs = stores.prefs;
  test::SilentDevice soundDevice;
  test::TestDesktop desktop{{.soundDevice = &soundDevice}};
  std::unique_ptr<SettingsWindow> window;
};

// ---- The wheel -----------------------------------------------------------------------------

TEST_F(SettingsWindowInputTest, TheWheelScrollsThePaneOverEveryKindOfControlAndChangesNone) {
  struct Case {
    const char* kind;
    Tab tab;
    std::function<Gtk::ScrolledWindow&()> pane;
    std::function<Gtk::Widget&()> control;
    std::function<std::string()> value;  // the setting (or field) the control shows
    bool focused;                        // the control has the keyboard focus first
  };
  PrivacySettings& privacy = window->privacy();
  AppearanceSettings& appearance = window->appearance();
  ChatToolsSettings& chatTools = window->chatTools();
  Gtk::SpinButton* hour = first<Gtk::SpinButton>(chatTools);
  ASSERT_NE(hour, nullptr);
  const std::vector<Case> cases = {
      {"slider (blur strength)", Tab::privacy, [&]() -> Gtk::ScrolledWindow& { return privacy; },
       [&]() -> Gtk::Widget& { return privacy.strength().slider(); },
       [&] { return std::to_string(prefs.blurStrength()); }, false},
      {"slider with a step (hover delay)", Tab::privacy, [&]() -> Gtk::ScrolledWindow& { return privacy; },
       [&]() -> Gtk::Widget& { return privacy.hoverDelay().slider(); },
       [&] { return std::to_string(prefs.hoverDelay()); }, false},
      {"picker (peek key)", Tab::privacy, [&]() -> Gtk::ScrolledWindow& { return privacy; },
       [&]() -> Gtk::Widget& { return privacy.peek().menu(); }, [&] { return std::string(toString(prefs.peekKey())); }, false},
      {"picker (the chat font)", Tab::appearance, [&]() -> Gtk::ScrolledWindow& { return appearance; },
       [&]() -> Gtk::Widget& { return appearance.font().menu(); }, [&] { return prefs.fontChoice(); },
       false},
      {"slider (text size)", Tab::appearance, [&]() -> Gtk::ScrolledWindow& { return appearance; },
       [&]() -> Gtk::Widget& { return appearance.size().slider(); }, [&] { return std::to_string(prefs.zoom()); },
       false},
      {"segmented picker (preset)", Tab::privacy, [&]() -> Gtk::ScrolledWindow& { return privacy; },
       [&]() -> Gtk::Widget& { return privacy.preset().segment(1); },
       [&] { return std::to_string(prefs.categories().size()); }, false},
      {"switch (animations)", Tab::privacy, [&]() -> Gtk::ScrolledWindow& { return privacy; },
       [&]() -> Gtk::Widget& { return privacy.animations().toggle(); },
       [&] { return std::to_string(prefs.animations()); }, false},
      {"spin button (the reminder's hour)", Tab::chatTools, [&]() -> Gtk::ScrolledWindow& { return chatTools; },
       [&]() -> Gtk::Widget& { return *hour; }, [&] { return std::to_string(hour->get_value_as_int()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    showOn(c.tab);
    Gtk::ScrolledWindow& pane = c.pane();
    Gtk::Widget& control = c.control();
    bringIntoView(pane, control);
    window->unset_focus();
    const std::string before = c.value();
    auto adjustment = pane.get_vadjustment();
    const double scrolled = adjustment->get_value();
    ASSERT_GT(adjustment->get_upper(), adjustment->get_page_size()) << "the pane has room to scroll";
    // Down, unless the pane is at its end already.
    const bool down = scrolled < adjustment->get_upper() - adjustment->get_page_size() - 1;
    test::xWheel(control, control.get_allocated_width() / 2, control.get_allocated_height() / 2, down);
    EXPECT_TRUE(spinUntil([&] { return adjustment->get_value() != scrolled; }, 60))
        << "the pane did not scroll; it stayed at " << scrolled;
    settle();
    EXPECT_EQ(c.value(), before) << "the wheel changed the setting on its way past";
  }

  // With the keyboard focus the slider takes the wheel, as GTK's sliders do.
  showOn(Tab::privacy);
  Gtk::Scale& slider = privacy.strength().slider();
  bringIntoView(privacy, slider);
  prefs.blurStrength = 12.0;
  settle();
  slider.grab_focus();
  const double scrolled = privacy.get_vadjustment()->get_value();
  test::xWheel(slider, slider.get_allocated_width() / 2, slider.get_allocated_height() / 2, true);
  EXPECT_TRUE(spinUntil([&] { return prefs.blurStrength() != 12.0; }, 60)) << "the focused slider ignored the wheel";
  EXPECT_EQ(privacy.get_vadjustment()->get_value(), scrolled) << "and the pane stays put";
}

// ---- Editors ---------------------------------------------------------------------------------

TEST_F(SettingsWindowInputTest, AClickPutsTheCaretInEachEditorAndTabLeavesIt) {
  struct Case {
    const char* editor;
    Tab tab;
    std::function<Gtk::ScrolledWindow&()> pane;
    std::function<Gtk::TextView&()> view;
  };
  const std::vector<Case> cases = {
      {"the custom CSS", Tab::privacy, [&]() -> Gtk::ScrolledWindow& { return window->privacy(); },
       [&]() -> Gtk::TextView& { return window->privacy().cssEditor(); }},
      {"the reminder's message", Tab::chatTools, [&]() -> Gtk::ScrolledWindow& { return window->chatTools(); },
       [&]() -> Gtk::TextView& { return window->chatTools().schedTextView(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor);
    showOn(c.tab);
    Gtk::TextView& view = c.view();
    bringIntoView(c.pane(), view);
    window->unset_focus();
    auto buffer = view.get_buffer();
    buffer->set_text("");
    auto clickIn = [&] {
      test::xClick(view, view.get_allocated_width() / 2, 10);
      ASSERT_TRUE(spinUntil([&] { return focusIn(*window, view); }, 60))
          << "the click put the focus on " << (window->get_focus() ? G_OBJECT_TYPE_NAME(window->get_focus()->gobj())
                                                                   : "nothing");
    };
    clickIn();
    test::xType("a{b}");
    EXPECT_TRUE(spinUntil([&] { return buffer->get_text() == "a{b}"; }, 60)) << "typed: " << buffer->get_text();

    // Tab and Shift+Tab go on to the next and the previous control and type nothing.
    for (const char* key : {"Tab", "shift+Tab"}) {
      clickIn();
      test::xKeys({key});
      EXPECT_TRUE(spinUntil([&] { return !focusIn(*window, view); }, 60)) << key << " stayed in the editor";
      EXPECT_EQ(buffer->get_text(), "a{b}") << key;
    }
    // Ctrl+Tab types the tab character where one is wanted.
    clickIn();
    buffer->place_cursor(buffer->end());
    test::xKeys({"ctrl+Tab"});
    EXPECT_TRUE(spinUntil([&] { return buffer->get_text() == "a{b}\t"; }, 60)) << "has: " << buffer->get_text();
    EXPECT_TRUE(focusIn(*window, view));
  }
}

TEST_F(SettingsWindowInputTest, LongLinesInAnEditorNeverWidenTheWindow) {
  for (Tab tab : {Tab::privacy, Tab::chatTools}) {
    showOn(tab);
    const int width = window->get_allocated_width();
    Gtk::TextView& view = tab == Tab::privacy ? window->privacy().cssEditor() : window->chatTools().schedTextView();
    // Tabs and a word far longer than the window, with nowhere to break.
    view.get_buffer()->set_text(std::string(120, '\t') + std::string(400, 'x') + "\n" + std::string(300, 'y'));
    window->queue_resize();
    test::spinFor(0.3);
    settle();
    EXPECT_EQ(window->stack().get_allocated_width(), SettingsWindow::kWidth) << SettingsWindow::title(tab);
    EXPECT_EQ(window->get_allocated_width(), width) << SettingsWindow::title(tab);
    int w = 0;
    int h = 0;
    window->get_size(w, h);
    EXPECT_LE(w, width) << SettingsWindow::title(tab) << ": the window asked for more room";
  }
}

// ---- Keys ---------------------------------------------------------------------------------

TEST_F(SettingsWindowInputTest, EscapeAndCtrlWCloseTheWindow) {
  for (const char* key : {"Escape", "ctrl+w"}) {
    showOn(Tab::general);
    test::xKeys({key});
    EXPECT_TRUE(spinUntil([&] { return !window->get_visible(); }, 60)) << key << " left the window open";
    EXPECT_FALSE(window->wanted()) << key;
    EXPECT_EQ(window->selected(), Tab::general) << key << ": closing keeps the pane";
  }
  // Also while an entry of a pane has the focus.
  showOn(Tab::chatTools);
  window->chatTools().newChatEntry().grab_focus();
  test::xKeys({"Escape"});
  EXPECT_TRUE(spinUntil([&] { return !window->get_visible(); }, 60));
}

TEST_F(SettingsWindowInputTest, CtrlPageUpAndDownAndAltDigitsSwitchTabs) {
  showOn(Tab::privacy);
  struct Step {
    const char* key;
    Tab shows;
  };
  const std::vector<Step> steps = {
      {"ctrl+Page_Down", Tab::shieldAndLock}, {"ctrl+Page_Down", Tab::appearance}, {"ctrl+Page_Up", Tab::shieldAndLock},
      {"ctrl+Page_Up", Tab::privacy},         {"ctrl+Page_Up", Tab::general},      {"ctrl+Page_Down", Tab::privacy},
      {"alt+5", Tab::numbers},                {"alt+7", Tab::general},            {"alt+1", Tab::privacy},
      {"alt+4", Tab::chatTools},
  };
  for (const Step& step : steps) {
    test::xKeys({step.key});
    EXPECT_TRUE(spinUntil([&] { return window->selected() == step.shows; }, 60))
        << step.key << " shows " << SettingsWindow::title(window->selected());
    EXPECT_EQ(window->stack().get_visible_child(), &window->pane(step.shows)) << step.key;
    EXPECT_TRUE(window->tabButton(step.shows).get_active()) << step.key;
  }
  // From an editor too: Ctrl+Page Down is not taken as a cursor move there.
  window->chatTools().schedTextView().grab_focus();
  test::xKeys({"ctrl+Page_Down"});
  EXPECT_TRUE(spinUntil([&] { return window->selected() == Tab::numbers; }, 60));
}

}  // namespace
}  // namespace quvo
