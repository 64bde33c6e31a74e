// The launched application in Arabic, walked as someone reading it would: every pane of the
// settings window, every cover screen, the menus (menu bar, tray icon, the numbers' and the
// panes' own menus, the quick controls), the window titles, the notice of a damaged settings
// file and the questions the commands ask. No interface text may be left in English; what
// stays in Latin letters is the user's data, key names, the product name and a few technical
// names. Every line that holds Arabic runs right to left, also where it starts with a name,
// a count, a shortcut or a path; the number detail line and the path of the kept settings
// read in order.
#include "web/WebTestSupport.h"

#include "model/CommandTable.h"
#include "model/L.h"
#include "model/NotificationSounds.h"
#include "model/ScheduledMessage.h"
#include "settings/ChatToolsSettings.h"
#include "settings/GeneralSettings.h"
#include "settings/NumbersSettings.h"
#include "settings/SettingsWindow.h"
#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "shell/LiveLabels.h"
#include "shell/MainWindowController.h"
#include "shell/Pages.h"
#include "shell/StatusBarController.h"
#include "shell/WindowCommands.h"
#include "shield/CoverHostingView.h"
#include "support/ManualClock.h"
#include "support/RecordingPanels.h"
#include "support/VisibleText.h"
#include "web/PagePanels.h"
#include "web/WebController.h"
#include "web/WebClient.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <gtkmm.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quvo {
namespace {

using test::spinUntil;
using Tab = SettingsWindow::Tab;

bool hasArabic(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
    if (g_unichar_get_script(g_utf8_get_char(at)) == G_UNICODE_SCRIPT_ARABIC) return true;
  }
  return false;
}

// Finds interface text left in English, and lines that run the wrong way. A text counts as
// English when, after the marks that isolate its pieces and everything allowed in Latin
// letters are taken out, a Latin letter is left. A line runs the wrong way when it holds
// Arabic and Pango, which gives each paragraph the direction of its first letter, lays it
// out left to right.
class EnglishFinder {
 public:
  explicit EnglishFinder(Gtk::Widget& rightToLeft) : m_context(rightToLeft) {}

  // Texts shown as they are in both languages: the user's data and names.
  std::set<std::string> asWritten;
  // What was found, with where.
  std::vector<std::string> found;
  std::vector<std::string> wrongWay;

  // Each line of a layout as shown: one that holds Arabic must run right to left.
  void lines(const std::string& where, PangoLayout* layout) {
    const char* all = pango_layout_get_text(layout);
    for (GSList* at = pango_layout_get_lines_readonly(layout); at; at = at->next) {
      auto* line = static_cast<PangoLayoutLine*>(at->data);
      const std::string_view part(all + line->start_index, static_cast<std::size_t>(line->length));
      if (hasArabic(part) && line->resolved_dir != PANGO_DIRECTION_RTL) {
        wrongWay.push_back(where + ": " + test::visibleText(std::string(part)));
      }
    }
  }

  // A text the walk cannot reach the layout of (a tooltip, a menu item, a prompt, a title):
  // laid out as GTK lays out a label in the interface's direction.
  void text(const std::string& where, const std::string& shown) {
    if (!shown.empty()) lines(where, m_context.create_pango_layout(shown)->gobj());
    english(where, shown);
  }

  void english(const std::string& where, const std::string& shown) {
    std::string rest = test::visibleText(shown);
    // Longest first: a path the user chose ("/tmp") must not cut a longer one apart.
    std::vector<std::string> kept(asWritten.begin(), asWritten.end());
    std::sort(kept.begin(), kept.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& part : kept) erase(rest, part);
    // Key names and shortcuts ("Ctrl+Super+2", "Esc"), then the names that are not words.
    static GRegex* keys = g_regex_new(
        "(?:Ctrl|Super|Alt|Shift)(?:\\+[^\\s+)()،]+)+|\\b(?:Esc|Ctrl|Super|Alt|Shift|Tab|Enter)\\b",
        GRegexCompileFlags(0), GRegexMatchFlags(0), nullptr);
    gchar* stripped = g_regex_replace_literal(keys, rest.c_str(), -1, 0, "", GRegexMatchFlags(0), nullptr);
    rest = stripped ? stripped : rest;
    g_free(stripped);
    for (const char* name : {"Quvo R7", "Quvo", "WhatsApp", "QR", "PDF", "CSS", "iPhone", "Android", "README",
                             "Linux", "X11", "Wayland", "Noto Sans", "px", "ms"}) {
      erase(rest, name);
    }
    for (char c : rest) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        found.push_back(where + ": " + test::visibleText(shown));
        return;
      }
    }
  }

  // A widget and everything shown inside it: labels, button texts, entry prompts,
  // tooltips, every row of a drop-down list, and the menus its menu buttons open.
  void widget(Gtk::Widget& w, const std::string& where) {
    // What shows: not a hidden widget, nor a page of a stack other than the one shown.
    if (!w.get_visible() || !w.get_child_visible()) return;
    if (GTK_IS_WEB_VIEW_CLASS_NAME(w)) return;
    if (auto* label = dynamic_cast<Gtk::Label*>(&w)) {
      english(where, label->get_text());
      lines(where, label->get_layout()->gobj());
    }
    if (auto* entry = dynamic_cast<Gtk::Entry*>(&w)) text(where + " (prompt)", entry->get_placeholder_text());
    if (w.get_has_tooltip() && !w.get_tooltip_text().empty()) text(where + " (tooltip)", w.get_tooltip_text());
    if (auto* combo = dynamic_cast<Gtk::ComboBoxText*>(&w)) {
      GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo->gobj()));
      GtkTreeIter iter;
      for (bool more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
        gchar* row = nullptr;
        gtk_tree_model_get(model, &iter, 0, &row, -1);
        text(where + " (list)", row ? row : "");
        g_free(row);
      }
    }
    if (auto* button = dynamic_cast<Gtk::MenuButton*>(&w)) {
      if (Gtk::Menu* menu = button->get_popup()) widget(*menu, where + " › menu");
      if (Gtk::Popover* popover = button->get_popover()) widget(*popover, where + " › popover");
    }
    if (auto* item = dynamic_cast<Gtk::MenuItem*>(&w)) {
      if (Gtk::Menu* submenu = item->get_submenu()) widget(*submenu, where + " › " + std::string(item->get_label()));
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&w)) {
      std::vector<GtkWidget*> children;
      // Internal children too: a message dialog's labels, a header bar's title.
      gtk_container_forall(
          GTK_CONTAINER(container->gobj()),
          [](GtkWidget* child, gpointer data) { static_cast<std::vector<GtkWidget*>*>(data)->push_back(child); },
          &children);
      for (GtkWidget* child : children) widget(*Glib::wrap(child), where);
    }
  }

  // A menu model with its sections and submenus.
  void menu(GMenuModel* model, const std::string& where) {
    if (!model) return;
    for (gint i = 0; i < g_menu_model_get_n_items(model); ++i) {
      gchar* label = nullptr;
      std::string here = where;
      if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
        text(where, label);
        here = where + " › " + label;
        g_free(label);
      }
      for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
        GMenuModel* inner = g_menu_model_get_item_link(model, i, link);
        menu(inner, here);
        if (inner) g_object_unref(inner);
      }
    }
  }

 private:
  Gtk::Widget& m_context;

  static bool GTK_IS_WEB_VIEW_CLASS_NAME(Gtk::Widget& w) {
    return std::string(G_OBJECT_TYPE_NAME(w.gobj())) == "WebKitWebView";
  }
  static void erase(std::string& text, const std::string& part) {
    if (part.empty()) return;
    for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
  }
};

// A settings folder whose file cannot be read: the program keeps it aside and says where in
// a notice over the window.
std::filesystem::path damagedSettings() {
  const std::filesystem::path folder = test::FreshStores::nextFolder();
  std::filesystem::create_directories(folder);
  std::ofstream(folder / Defaults::kFileName) << "{\"zoom\": [not json";
  return folder;
}

// A label anywhere inside `root` whose text holds `part`.
Gtk::Label* labelWith(Gtk::Widget& root, const std::string& part) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_text().find(part) != Glib::ustring::npos) {
    return label;
  }
  auto* container = dynamic_cast<Gtk::Container*>(&root);
  if (!container) return nullptr;
  std::vector<GtkWidget*> children;
  gtk_container_forall(
      GTK_CONTAINER(container->gobj()),
      [](GtkWidget* child, gpointer data) { static_cast<std::vector<GtkWidget*>*>(data)->push_back(child); },
      &children);
  for (GtkWidget* child : children) {
    if (Gtk::Label* found = labelWith(*Glib::wrap(child), part)) return found;
  }
  return nullptr;
}

class ArabicInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::fixture();
    launched.trustFixture();
    Preferences& prefs = launched.stores.prefs;
    prefs.language = std::string("ar");
    // As the program's entry does before any window exists: the interface text follows
    // these settings from the start.
    L::load(prefs);
    // Every pane with something in it: the user's own texts are shown as written.
    prefs.quickReplies = std::vector<std::string>{"On my way!"};
    prefs.hiddenChatHashes = std::vector<std::string>{"a1"};
    auto reminder = ScheduledMessage::make("447700900123", "Anna", "See you at eight", manual.now() + 600,
                                           std::string("main"));
    reminder.notified = true;
    prefs.setScheduledMessages({reminder}, manual);
    prefs.downloadFolder = std::string("/tmp");
  }
  // The main loop and the manual clock's due work, until both are quiet.
  void settle() {
    manual.advance(0);
    test::settle();
    manual.advance(0.6);  // a sweep of the live labels
    test::settle();
  }

  test::ManualClock manual;
  test::RecordingPanels panels;
  test::LaunchedApp launched{damagedSettings(), manual, {.panels = &panels}};
};

TEST_F(ArabicInterfaceTest, NoInterfaceTextIsLeftInEnglish) {
  AppDelegate& d = launched.launch("app.quvo.ArabicTest", true);
  Accounts& accounts = launched.stores.accounts;
  AppState& state = launched.stores.state;
  Preferences& prefs = launched.stores.prefs;
  auto work = accounts.add("Work Phone");
  ASSERT_TRUE(work);
  // Each page reports its own count once its chat list is there; the counts the rows show
  // here are set after that, so no late report from a page replaces them.
  settle();
  for (const auto& [id, page] : d.pages().all()) {
    WebController& c = *page;
    ASSERT_TRUE(test::waitFor("the first unread count of " + id, [&] { return c.badgeAPIActive(); }));
  }
  state.unreadByAccount = {{"main", 3}, {work->id, -1}};
  state.unread = 3;
  settle();

  // Laid out as the interface lays out its labels: right to left.
  EnglishFinder finder(d.mainWindow()->window());
  for (const Account& a : accounts.all()) finder.asWritten.insert(a.name);
  const auto& recovered = prefs.defaults().recovered();
  ASSERT_FALSE(recovered.empty()) << "the damaged settings file was kept aside";
  const std::string kept = recovered.front().copy.string();
  finder.asWritten.insert(kept);
  for (const char* kept : {"On my way!", "Anna", "See you at eight", "447700900123", "/tmp"}) {
    finder.asWritten.insert(kept);
  }
  // Sound names are names; "Default" is a word and is translated.
  for (const std::string& name : NotificationSounds::systemNames()) {
    if (name != "Default") finder.asWritten.insert(name);
  }
  finder.asWritten.insert(WebClient::host());

  // ---- The settings window, pane by pane, with the menus the panes open.
  d.commands().run(Command::openSettings);
  SettingsWindow* w = d.windows()->settings();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(spinUntil([&] { return w->get_mapped(); }, 60));
  for (int i = 0; i < SettingsWindow::kTabCount; ++i) {
    const Tab tab = static_cast<Tab>(i);
    w->select(tab);
    settle();
    const std::string where = std::string("settings › ") + SettingsWindow::title(tab);
    finder.text(where + " (window title)", w->get_title());
    finder.widget(*w, where);
  }
  // The row menu of a number in the Numbers pane, with its colour submenu.
  w->select(Tab::numbers);
  settle();
  NumberRow* row = w->numbers().rows().at(1);
  row->menuButton().clicked();
  settle();
  ASSERT_NE(row->menu(), nullptr);
  finder.widget(*row->menu(), "numbers pane › row menu");
  row->menu()->popdown();
  finder.widget(w->chatTools().dndMenu(), "chat tools › Do Not Disturb menu");
  // The question where downloads go, as the General pane asks it.
  w->select(Tab::general);
  settle();
  w->general().change().clicked();
  settle();
  ASSERT_EQ(panels.folders.size(), 1u);
  finder.text("downloads folder question", panels.folders.back().title);
  finder.text("downloads folder question (button)", panels.folders.back().accept);
  finder.text("downloads folder question (button)", panels.folders.back().cancel);

  // The number detail line reads in order: right to left, part after part.
  {
    Gtk::Label& detail = w->numbers().rows().at(0)->detail();
    const std::string shown = detail.get_text();
    auto layout = detail.get_layout();
    std::vector<int> starts;
    for (size_t at = 0, from = 0; (at = shown.find("\u2068", from)) != std::string::npos; from = at + 1) {
      starts.push_back(layout->index_to_pos(static_cast<int>(at + std::string("\u2068").size())).get_x());
    }
    ASSERT_EQ(starts.size(), 3u) << test::visibleText(shown) << ": shortcut, unread and first number";
    // In a right-to-left line each next part starts further left.
    EXPECT_GT(starts[0], starts[1]) << test::visibleText(shown);
    EXPECT_GT(starts[1], starts[2]) << test::visibleText(shown);
    EXPECT_EQ(pango_layout_get_direction(layout->gobj(), 0), PANGO_DIRECTION_RTL) << "the line runs right to left";
  }
  w->close();
  settle();

  // ---- The main window: titles, toolbar, the notice, the quick controls and the number menus.
  Gtk::ApplicationWindow& main = d.mainWindow()->window();
  // The kept file's path reads left to right, its first slash at its left end, inside the
  // right-to-left notice.
  {
    Gtk::Label* notice = labelWith(main, kept);
    ASSERT_NE(notice, nullptr) << "a notice names the kept settings file";
    const std::string shown = notice->get_text();
    const std::size_t at = shown.find(kept);
    auto layout = notice->get_layout();
    const int first = layout->index_to_pos(static_cast<int>(at)).get_x();
    const int last = layout->index_to_pos(static_cast<int>(at + kept.size() - 1)).get_x();
    EXPECT_LT(first, last) << test::visibleText(shown) << ": the path runs the wrong way";
  }
  finder.text("main window title", main.get_title());
  finder.text("main window subtitle", d.mainWindow()->subtitle());
  finder.widget(main, "main window");
  d.mainWindow()->togglePopover();
  settle();
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window != &main && window->get_mapped()) finder.widget(*window, "popover");
  }
  if (d.mainWindow()->popoverShown()) d.mainWindow()->togglePopover();
  settle();

  // ---- The question a new number's name is asked with.
  panels.button = 1;  // cancelled: no number is added
  d.commands().run(Command::addNumber);
  settle();
  ASSERT_FALSE(panels.asks.empty());
  {
    const PagePanels::AskText& ask = panels.asks.back();
    finder.text("add number › title", ask.title);
    finder.text("add number › text", ask.text);
    finder.text("add number (prompt)", ask.placeholder);
    for (const std::string& button : ask.buttons) finder.text("add number (button)", button);
  }

  // ---- Menus: the menu bar, the tray icon's, and the floating eye's as it pops up.
  L::applyAll();
  finder.menu(launched.app->get_menubar()->gobj(), "menu bar");
  if (d.statusBar() && d.statusBar()->menuModel()) finder.menu(d.statusBar()->menuModel()->gobj(), "tray icon");
  d.mainWindow()->eye().onMenu();
  settle();
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (auto* menu = dynamic_cast<Gtk::Menu*>(window->get_child()); menu && menu->get_mapped()) {
      finder.widget(*menu, "floating eye menu");
      menu->popdown();
    }
  }

  // ---- The covers, each as it shows over the page.
  struct Cover {
    const char* name;
    std::function<void()> raise;
  };
  const std::vector<Cover> covers = {
      {"lock", [&] { prefs.lockEnabled = true; state.locked = true; }},
      {"panic without App Lock", [&] { prefs.lockEnabled = false; state.panic = true; }},
      {"panic with App Lock", [&] { prefs.lockEnabled = true; state.panic = true; }},
      {"Do Not Disturb", [&] { prefs.dndUntil = manual.now() + 3600; state.dnd = true; }},
      {"Do Not Disturb until turned off", [&] { prefs.dndUntil = manual.now() + 400 * 86400.0; state.dnd = true; }},
      {"hidden by hand", [&] { state.addSoft(SoftReason::manual); }},
      {"hidden after idling", [&] { state.addSoft(SoftReason::idle); }},
      {"hidden while away", [&] { state.addSoft(SoftReason::inactive); }},
      {"hidden while the pointer is away", [&] { state.addSoft(SoftReason::mouseAway); }},
      {"connecting, and slow", [&] {
         state.load = LoadState::loading();
         settle();
         manual.advance(21);
       }},
      {"offline", [&] { state.load = LoadState::offline("net::ERR_INTERNET_DISCONNECTED"); }},
  };
  finder.asWritten.insert("net::ERR_INTERNET_DISCONNECTED");
  for (const Cover& cover : covers) {
    state.locked = false;
    state.panic = false;
    state.dnd = false;
    state.clearSoft(false);
    state.load = LoadState::ready();
    settle();
    // Walked at once: the guardian's next tick may take a soft cover down again.
    cover.raise();
    manual.advance(0);
    test::settle();
    ASSERT_TRUE(spinUntil([&] { return d.mainWindow()->coverShown(); }, 60)) << cover.name;
    finder.widget(d.mainWindow()->coverView(), std::string("cover › ") + cover.name);
  }

  std::string list;
  for (const std::string& f : finder.found) list += "\n  " + f;
  EXPECT_TRUE(finder.found.empty()) << "interface texts left in English:" << list;
  std::string backwards;
  for (const std::string& f : finder.wrongWay) backwards += "\n  " + f;
  EXPECT_TRUE(finder.wrongWay.empty()) << "Arabic lines laid out left to right:" << backwards;
}

}  // namespace
}  // namespace quvo
