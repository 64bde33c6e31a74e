// The live relabelling on real widgets and menus under the test's X server: every kind of
// interface text follows the language both ways by the swap rule, user text and the views
// that write their own texts are left alone, a sweep covers the application, and the
// relaunch starts the waiting script and quits only when it started.
#include "shell/LiveLabels.h"

#include "model/Accounts.h"
#include "model/CommandTable.h"
#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Defaults.h"
#include "platform/FileManager.h"
#include "platform/SelfTranslating.h"
#include "settings/ToolbarItems.h"
#include "shield/CoverHostingView.h"
#include "shield/ToastHostingView.h"
#include "shield/XInputLock.h"
#include "support/FreshStores.h"
#include "support/TestHome.h"
#include "support/ui/MainLoop.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <glibmm/main.h>
#include <glibmm/spawn.h>
#include <gtkmm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quvo {
namespace {

namespace fs = std::filesystem;

using test::spinFor;
using test::spinUntil;

// The stores of the test that runs, made fresh for it.
test::FreshStores* g_stores = nullptr;
Preferences& prefs() { return g_stores->prefs; }

void setLanguage(const std::string& language) { prefs().language = language; }

// The Arabic interface text of an English text.
std::string inArabic(const std::string& english) {
  const std::string before = prefs().language();
  setLanguage("ar");
  std::string text = L::t(english);
  setLanguage(before);
  return text;
}

// The same for a key of the table, checked to be a translation at all so that a test
// cannot pass by comparing a text with itself.
std::string arabic(const std::string& english) {
  std::string text = inArabic(english);
  EXPECT_NE(text, english) << "not a key of the Arabic table: " << english;
  return text;
}

std::string menuLabel(const Glib::RefPtr<Gio::MenuModel>& menu, int index) {
  gchar* label = nullptr;
  if (!g_menu_model_get_item_attribute(menu->gobj(), index, G_MENU_ATTRIBUTE_LABEL, "s", &label)) return "<none>";
  std::string text = label;
  g_free(label);
  return text;
}

Glib::RefPtr<Gio::MenuModel> menuLink(const Glib::RefPtr<Gio::MenuModel>& menu, int index, const char* link) {
  return Glib::wrap(g_menu_model_get_item_link(menu->gobj(), index, link));
}

class LiveLabelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureGtk();
    g_stores = &stores;
    L::load(stores.prefs);
  }
  void TearDown() override {
    L::setStarter(nullptr);
    g_stores = nullptr;
  }

  test::FreshStores stores;
};

// ---- The swap rule on every kind of field --------------------------------------------------

// How many labels in and under `widget`, internal ones included, show `text`.
int labelsShowing(const std::string& text, GtkWidget* widget) {
  int count = GTK_IS_LABEL(widget) && text == gtk_label_get_label(GTK_LABEL(widget)) ? 1 : 0;
  if (GTK_IS_CONTAINER(widget)) {
    std::vector<GtkWidget*> children;
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) { static_cast<std::vector<GtkWidget*>*>(data)->push_back(child); },
        &children);
    for (GtkWidget* child : children) count += labelsShowing(text, child);
  }
  return count;
}

// One field of one object: what the program sets, what shows, and a sweep over it.
struct Subject {
  virtual ~Subject() = default;
  virtual std::string get() = 0;
  virtual void set(const std::string& text) = 0;
  virtual void sweep() { L::apply(window); }
  Gtk::Window window;
};

struct WindowTitle : Subject {
  std::string get() override { return window.get_title(); }
  void set(const std::string& text) override { window.set_title(text); }
};

struct HeaderBarTitle : Subject {
  HeaderBarTitle() {
    window.set_titlebar(bar);
    bar.set_subtitle("Names");
  }
  std::string get() override {
    // The subtitle is the user's text and never changes, neither the bar's nor the label
    // that shows it.
    if (bar.get_subtitle() != "Names" || labelsShowing("Names", GTK_WIDGET(bar.gobj())) != 1) {
      return "subtitle changed";
    }
    return bar.get_title();
  }
  void set(const std::string& text) override { bar.set_title(text); }
  Gtk::HeaderBar bar;
};

struct LabelText : Subject {
  LabelText() { window.add(label); }
  std::string get() override { return label.get_label(); }
  void set(const std::string& text) override { label.set_label(text); }
  Gtk::Label label;
};

struct ButtonText : Subject {
  ButtonText() { window.add(button); }
  std::string get() override {
    // The button's text and the label it shows must agree.
    auto* child = dynamic_cast<Gtk::Label*>(button.get_child());
    const std::string shown = child ? std::string(child->get_label()) : "<no label>";
    const std::string said = button.get_label();
    return said == shown ? shown : "button says " + said + ", shows " + shown;
  }
  void set(const std::string& text) override { button.set_label(text); }
  Gtk::Button button{"x"};
};

struct ReadOnlyEntryText : Subject {
  ReadOnlyEntryText() {
    entry.set_editable(false);
    window.add(entry);
  }
  std::string get() override { return entry.get_text(); }
  void set(const std::string& text) override { entry.set_text(text); }
  Gtk::Entry entry;
};

struct EntryHint : Subject {
  EntryHint() { window.add(entry); }
  std::string get() override { return entry.get_placeholder_text(); }
  void set(const std::string& text) override { entry.set_placeholder_text(text); }
  Gtk::Entry entry;
};

struct Tooltip : Subject {
  Tooltip() { window.add(label); }
  std::string get() override { return label.get_tooltip_text(); }
  void set(const std::string& text) override { label.set_tooltip_text(text); }
  Gtk::Label label{"x"};
};

struct ComboItem : Subject {
  ComboItem() { window.add(combo); }
  std::string get() override {
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo.gobj()));
    GtkTreeIter iter;
    if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, 1)) return "<no row>";
    gchar* text = nullptr;
    gtk_tree_model_get(model, &iter, 0, &text, -1);
    std::string out = text ? text : "";
    g_free(text);
    return out;
  }
  void set(const std::string& text) override {
    combo.remove_all();
    combo.append("Names");  // a row before it, so the row number matters
    combo.append(text);
  }
  Gtk::ComboBoxText combo;
};

struct StackTitle : Subject {
  StackTitle() {
    stack.add(page, "page", "x");
    window.add(stack);
  }
  std::string get() override {
    gchar* title = nullptr;
    gtk_container_child_get(GTK_CONTAINER(stack.gobj()), GTK_WIDGET(page.gobj()), "title", &title, nullptr);
    std::string out = title ? title : "";
    g_free(title);
    return out;
  }
  void set(const std::string& text) override {
    gtk_container_child_set(GTK_CONTAINER(stack.gobj()), GTK_WIDGET(page.gobj()), "title", text.c_str(), nullptr);
  }
  Gtk::Stack stack;
  Gtk::Label page{"page"};
};

struct NotebookTab : Subject {
  NotebookTab() {
    notebook.append_page(page, "x");
    window.add(notebook);
  }
  Gtk::Label& tab() { return *dynamic_cast<Gtk::Label*>(notebook.get_tab_label(page)); }
  std::string get() override { return tab().get_label(); }
  void set(const std::string& text) override { tab().set_label(text); }
  Gtk::Notebook notebook;
  Gtk::Label page{"page"};
};

struct MenuItemLabel : Subject {
  MenuItemLabel() {
    menu->append("Names", "app.names");
    menu->append("x", "app.thing");
  }
  std::string get() override { return menuLabel(menu, 1); }
  void set(const std::string& text) override {
    menu->remove(1);
    menu->insert(1, text, "app.thing");
  }
  void sweep() override { L::apply(menu); }
  Glib::RefPtr<Gio::Menu> menu = Gio::Menu::create();
};

TEST_F(LiveLabelsTest, EveryKindOfTextFollowsTheLanguageByTheSwapRule) {
  const std::string settingsAr = arabic("Settings…");
  const std::string cancelAr = arabic("Cancel");
  const std::string aboutAr = inArabic("About Quvo");

  using Make = std::function<std::unique_ptr<Subject>()>;
  const std::vector<std::pair<const char*, Make>> kinds = {
      {"window title", [] { return std::make_unique<WindowTitle>(); }},
      {"header bar title", [] { return std::make_unique<HeaderBarTitle>(); }},
      {"label", [] { return std::make_unique<LabelText>(); }},
      {"button", [] { return std::make_unique<ButtonText>(); }},
      {"read-only entry", [] { return std::make_unique<ReadOnlyEntryText>(); }},
      {"entry placeholder", [] { return std::make_unique<EntryHint>(); }},
      {"tooltip", [] { return std::make_unique<Tooltip>(); }},
      {"combo box item", [] { return std::make_unique<ComboItem>(); }},
      {"stack page title", [] { return std::make_unique<StackTitle>(); }},
      {"notebook tab", [] { return std::make_unique<NotebookTab>(); }},
      {"menu item", [] { return std::make_unique<MenuItemLabel>(); }},
  };

  // Each step: the language, what the program sets (null: nothing), whether a sweep
  // runs, and what must show after it.
  struct Step {
    const char* language;
    std::function<std::string(Subject&)> programSets;
    std::string shows;
  };
  auto text = [](std::string t) { return [t](Subject&) { return t; }; };
  const std::function<std::string(Subject&)> nothing;
  const std::vector<std::pair<const char*, std::vector<Step>>> scenarios = {
      {"to Arabic and back",
       {{"en", text("Settings…"), "Settings…"},
        {"ar", nothing, settingsAr},
        {"ar", nothing, settingsAr},
        {"en", nothing, "Settings…"},
        {"ar", nothing, settingsAr}}},
      {"a text the program changes after a sweep is translated anew",
       {{"ar", text("Settings…"), settingsAr}, {"ar", text("Cancel"), cancelAr}, {"en", nothing, "Cancel"}}},
      {"a text set to exactly what shows keeps its source",
       {{"ar", text("Settings…"), settingsAr},
        {"ar", [](Subject& s) { return s.get(); }, settingsAr},
        {"en", nothing, "Settings…"}}},
      {"back in English, the program's own text that reads like an old translation stays",
       {{"ar", text("Settings…"), settingsAr}, {"en", nothing, "Settings…"}, {"en", text(settingsAr), settingsAr}}},
      {"the brand rule in English holds over later sweeps",
       {{"en", text("About Quvo"), "About Quvo R7"},
        {"en", nothing, "About Quvo R7"},
        {"ar", nothing, aboutAr},
        {"en", nothing, "About Quvo R7"}}},
  };

  for (const auto& [kind, make] : kinds) {
    for (const auto& [scenario, steps] : scenarios) {
      SCOPED_TRACE(std::string(kind) + ": " + scenario);
      setLanguage("en");
      auto subject = make();
      for (size_t i = 0; i < steps.size(); ++i) {
        setLanguage(steps[i].language);
        if (steps[i].programSets) subject->set(steps[i].programSets(*subject));
        subject->sweep();
        EXPECT_EQ(subject->get(), steps[i].shows) << "step " << i;
      }
    }
  }
}

// ---- Menus ---------------------------------------------------------------------------------

TEST_F(LiveLabelsTest, MenusAreSweptThroughSectionsAndSubmenusAndKeepTheirActions) {
  auto root = Gio::Menu::create();
  root->append("Cancel", "app.cancel");
  auto section = Gio::Menu::create();
  section->append("Settings…", "app.settings");
  auto literal = Gio::MenuItem::create("Names", "app.number");
  literal->set_attribute_value(kLiteralKey, Glib::Variant<bool>::create(true));
  section->append_item(literal);
  root->append_section(section);
  auto submenu = Gio::Menu::create();
  submenu->append("Open", "app.open");
  root->append_submenu("Lock", submenu);

  struct Place {
    Glib::RefPtr<Gio::MenuModel> menu;
    int index;
    std::string english;
    bool literal;
  };
  const std::vector<Place> places = {
      {root, 0, "Cancel", false},  {section, 0, "Settings…", false}, {section, 1, "Names", true},
      {root, 2, "Lock", false},    {submenu, 0, "Open", false},
  };

  setLanguage("ar");
  L::apply(Glib::RefPtr<Gio::MenuModel>(root));
  for (const auto& place : places) {
    SCOPED_TRACE(place.english);
    EXPECT_EQ(menuLabel(place.menu, place.index), place.literal ? place.english : arabic(place.english));
  }
  // The replaced items are the same items: action, section and submenu are still there.
  gchar* action = nullptr;
  ASSERT_TRUE(g_menu_model_get_item_attribute(G_MENU_MODEL(root->gobj()), 0, G_MENU_ATTRIBUTE_ACTION, "s", &action));
  EXPECT_STREQ(action, "app.cancel");
  g_free(action);
  EXPECT_EQ(menuLink(root, 1, G_MENU_LINK_SECTION), Glib::RefPtr<Gio::MenuModel>(section));
  EXPECT_EQ(menuLink(root, 2, G_MENU_LINK_SUBMENU), Glib::RefPtr<Gio::MenuModel>(submenu));
  gboolean stillLiteral = FALSE;
  EXPECT_TRUE(g_menu_model_get_item_attribute(G_MENU_MODEL(section->gobj()), 1, kLiteralKey, "b", &stillLiteral) && stillLiteral);

  setLanguage("en");
  L::apply(Glib::RefPtr<Gio::MenuModel>(root));
  for (const auto& place : places) EXPECT_EQ(menuLabel(place.menu, place.index), place.english);
}

// ---- What is left alone ----------------------------------------------------------------------

TEST_F(LiveLabelsTest, UserTextAndMarkupAreNeverTranslated) {
  Gtk::Window window;
  Gtk::Box box(Gtk::ORIENTATION_VERTICAL);
  window.add(box);
  Gtk::Entry editable;  // what the user types
  editable.set_text("Settings…");
  editable.set_placeholder_text("Open");
  Gtk::Label name("Names");  // a number's name that happens to read like a key
  markLiteral(G_OBJECT(name.gobj()));
  Gtk::Label control("Names");
  Gtk::Label marked("x");
  marked.set_tooltip_markup("<b>Settings…</b>");
  for (Gtk::Widget* w : std::vector<Gtk::Widget*>{&editable, &name, &control, &marked}) box.add(*w);

  setLanguage("ar");
  L::apply(window);
  EXPECT_EQ(editable.get_text(), "Settings…");
  EXPECT_EQ(editable.get_placeholder_text(), arabic("Open"));
  EXPECT_EQ(name.get_label(), "Names");
  EXPECT_EQ(control.get_label(), arabic("Names")) << "the sweep did not run";
  EXPECT_EQ(marked.get_tooltip_markup(), "<b>Settings…</b>");
}

TEST_F(LiveLabelsTest, NothingInsideAWebViewASelfTranslatingViewOrAMenuFromAModelChanges) {
  Gtk::Window window;
  Gtk::Box box(Gtk::ORIENTATION_VERTICAL);
  window.add(box);
  Gtk::Label control("Settings…");
  box.add(control);

  GtkWidget* view = webkit_web_view_new();
  gtk_widget_set_tooltip_text(view, "Settings…");
  gtk_container_add(GTK_CONTAINER(box.gobj()), view);

  Gtk::Box own(Gtk::ORIENTATION_VERTICAL);
  markSelfTranslating(G_OBJECT(own.gobj()));
  own.set_tooltip_text("Lock");
  Gtk::Label ownLabel("Settings…");
  own.add(ownLabel);
  box.add(own);

  // A popover of a menu model and one of plain widgets, both reached by the window's walk.
  Gtk::Button anchor("x");
  box.add(anchor);
  auto model = Gio::Menu::create();
  model->append("Names", "app.number");
  Gtk::Popover menuPopover(anchor);
  menuPopover.set_modal(false);
  menuPopover.bind_model(model);
  Gtk::Popover plainPopover(anchor);
  plainPopover.set_modal(false);
  Gtk::Label popoverLabel("Lock");
  plainPopover.add(popoverLabel);
  window.show_all();
  ASSERT_TRUE(spinUntil([&] { return window.get_mapped(); }));
  menuPopover.show_all();
  plainPopover.show_all();
  spinUntil([&] { return menuPopover.get_mapped() && plainPopover.get_mapped(); });

  // The label inside the model's button, as the walk meets it.
  ASSERT_EQ(labelsShowing("Names", GTK_WIDGET(menuPopover.gobj())), 1);

  setLanguage("ar");
  L::apply(window);
  EXPECT_EQ(control.get_label(), arabic("Settings…")) << "the sweep did not run";
  EXPECT_EQ(popoverLabel.get_label(), arabic("Lock")) << "popovers are not reached";
  gchar* tip = gtk_widget_get_tooltip_text(view);
  EXPECT_STREQ(tip, "Settings…");
  g_free(tip);
  EXPECT_EQ(own.get_tooltip_text(), "Lock");
  EXPECT_EQ(ownLabel.get_label(), "Settings…");
  EXPECT_EQ(labelsShowing("Names", GTK_WIDGET(menuPopover.gobj())), 1);
  menuPopover.hide();
  plainPopover.hide();
}

TEST_F(LiveLabelsTest, TheViewsThatWriteTheirOwnTextsAreMarkedSo) {
  CoverHostingView cover(stores.state, stores.prefs, stores.accounts, stores.clock);
  DesktopFileManager files;
  ToastHostingView toast(stores.state, files);
  EXPECT_TRUE(isSelfTranslating(G_OBJECT(cover.gobj())));
  EXPECT_TRUE(isSelfTranslating(G_OBJECT(toast.gobj())));

  Gtk::Box holder;  // owns the managed views
  const AppServices& services = stores.services;
  for (const char* id : {ToolbarItems::kNumbersItem, ToolbarItems::kPrivacyPillItem, ToolbarItems::kCategoriesItem,
                         ToolbarItems::kActionsItem}) {
    Gtk::Widget* item = ToolbarItems::makeItem(id, services, [] {});
    ASSERT_NE(item, nullptr) << id;
    holder.add(*item);
    EXPECT_TRUE(isSelfTranslating(G_OBJECT(item->gobj()))) << id;
  }
  Gtk::Widget* content = ToolbarItems::makePopoverContent(services, [] {});
  holder.add(*content);
  EXPECT_TRUE(isSelfTranslating(G_OBJECT(content->gobj())));
}

// ---- The whole sweep --------------------------------------------------------------------------

// Lets an application go and waits until it is gone, so the next one made becomes the
// default application. Calls GTK makes on start-up may hold it for a moment.
void dropApplication(Glib::RefPtr<Gtk::Application>& app) {
  for (Gtk::Window* w : app->get_windows()) app->remove_window(*w);
  GObject* raw = G_OBJECT(app->gobj());
  g_object_add_weak_pointer(raw, reinterpret_cast<gpointer*>(&raw));
  app.reset();
  EXPECT_TRUE(spinUntil([&] { return raw == nullptr; })) << "the application was never freed";
  if (raw) g_object_remove_weak_pointer(raw, reinterpret_cast<gpointer*>(&raw));
  EXPECT_EQ(g_application_get_default(), nullptr);
}

// Runs `body` in a running application, the process's default one, then quits it and
// waits until it is gone. (GTK keeps an application that was registered but never run
// until it shuts down, and it would stay the default application.)
void runApplication(const std::function<void(Gtk::Application&)>& body) {
  auto app = Gtk::Application::create("app.quvo.LiveLabelsTest", Gio::APPLICATION_NON_UNIQUE);
  app->signal_activate().connect([&] {
    body(*app.get());
    app->quit();
  });
  app->run();
  dropApplication(app);
}

// A menu source for as long as the menu it gives lives: the source stays registered for
// the life of the process, and gives nothing once the test is over.
std::shared_ptr<Glib::RefPtr<Gio::Menu>> registerSource(const std::string& label) {
  auto menu = std::make_shared<Glib::RefPtr<Gio::Menu>>(Gio::Menu::create());
  (*menu)->append(label, "app.thing");
  std::weak_ptr<Glib::RefPtr<Gio::Menu>> weak = menu;
  L::addMenuSource([weak]() -> Glib::RefPtr<Gio::MenuModel> {
    auto held = weak.lock();
    return held ? Glib::RefPtr<Gio::MenuModel>(*held) : Glib::RefPtr<Gio::MenuModel>();
  });
  return menu;
}

TEST_F(LiveLabelsTest, ASweepCoversTheMenuBarEveryMenuSourceAndEveryWindow) {
  runApplication([](Gtk::Application& app) {
  auto menubar = Gio::Menu::create();
  menubar->append("Settings…", "app.settings");
  app.set_menubar(menubar);
  auto status = registerSource("Lock");
  L::addMenuSource([] { return Glib::RefPtr<Gio::MenuModel>(); });

  Gtk::Window window;
  window.set_title("Cancel");
  Gtk::Label label("Open");
  window.add(label);
  app.add_window(window);

  setLanguage("ar");
  L::applyAll();
  EXPECT_EQ(menuLabel(menubar, 0), arabic("Settings…"));
  EXPECT_EQ(menuLabel(*status, 0), arabic("Lock"));
  EXPECT_EQ(window.get_title(), arabic("Cancel"));
  EXPECT_EQ(label.get_label(), arabic("Open"));

  setLanguage("en");
  L::applyAll();
  EXPECT_EQ(menuLabel(menubar, 0), "Settings…");
  EXPECT_EQ(menuLabel(*status, 0), "Lock");
  EXPECT_EQ(window.get_title(), "Cancel");
  EXPECT_EQ(label.get_label(), "Open");
  });
}

// The fault: a sweep of every window and menu twice a second kept Quvo awake all day. Once
// started, texts follow the language as they show and as the program changes them, with no
// timer: a new window and a widget added to a shown one are swept as they show, a text set
// later is put through the table as it is set, a changed menu once the main loop turns; what
// sets its own texts and a header bar's subtitle stay as they are. An opening menu is still
// swept.
TEST_F(LiveLabelsTest, OnceStartedTextsFollowAsTheyShowAndChangeWithNothingOnAPeriod) {
  // An open menu grabs the X server's pointer and keyboard from the other test programs.
  test::XInputLock input;
  auto status = registerSource("Lock");
  L::start(stores.prefs);
  setLanguage("ar");
  L::applyAll();  // what the application does when the language changes
  EXPECT_EQ(menuLabel(*status, 0), arabic("Lock"));
  (*status)->append("Cancel", "app.thing");
  EXPECT_TRUE(spinUntil([&] { return menuLabel(*status, 1) == arabic("Cancel"); }, 5))
      << "a changed menu was not swept; it shows " << menuLabel(*status, 1);

  Gtk::Window window;
  window.set_default_size(200, 200);
  window.set_title("Cancel");
  Gtk::Box box(Gtk::ORIENTATION_VERTICAL);
  Gtk::Label label("Open");
  box.add(label);
  window.add(box);
  window.show_all();
  ASSERT_TRUE(spinUntil([&] { return label.get_mapped(); }));
  EXPECT_EQ(window.get_title(), arabic("Cancel")) << "a new window is swept as it shows";
  EXPECT_EQ(label.get_label(), arabic("Open"));

  label.set_text("Settings…");
  EXPECT_EQ(label.get_label(), arabic("Settings…")) << "a text set later is translated as it is set";
  label.set_tooltip_text("Lock");
  EXPECT_EQ(label.get_tooltip_text(), arabic("Lock"));
  window.set_title("Open");
  EXPECT_EQ(window.get_title(), arabic("Open"));

  Gtk::Label later("Lock");
  Gtk::Box own;
  markSelfTranslating(G_OBJECT(own.gobj()));
  Gtk::Label ownLabel("Cancel");
  own.add(ownLabel);
  box.add(later);
  box.add(own);
  box.show_all();
  ASSERT_TRUE(spinUntil([&] { return later.get_mapped() && ownLabel.get_mapped(); }));
  EXPECT_EQ(later.get_label(), arabic("Lock")) << "a widget added to a shown window is swept as it shows";
  EXPECT_EQ(ownLabel.get_label(), "Cancel") << "a view that sets its own texts is left alone";
  ownLabel.set_text("Open");
  EXPECT_EQ(ownLabel.get_label(), "Open");

  Gtk::Window second;
  Gtk::HeaderBar bar;
  bar.set_title("Cancel");
  bar.set_subtitle("Open");  // a number's name
  bar.set_show_close_button(true);
  second.set_titlebar(bar);
  second.set_default_size(200, 100);
  second.show_all();
  ASSERT_TRUE(spinUntil([&] { return second.get_mapped(); }));
  EXPECT_EQ(bar.get_title(), arabic("Cancel"));
  EXPECT_EQ(bar.get_subtitle(), "Open") << "the subtitle is the user's";
  EXPECT_EQ(labelsShowing("Open", GTK_WIDGET(bar.gobj())), 1);
  second.hide();

  setLanguage("en");
  Gtk::Menu menu(*status);
  menu.attach_to_widget(window);
  menu.popup_at_widget(&window, Gdk::GRAVITY_CENTER, Gdk::GRAVITY_NORTH_WEST, nullptr);
  EXPECT_TRUE(spinUntil([&] { return menuLabel(*status, 0) == "Lock"; })) << "no sweep when the menu opened";
  menu.popdown();
  menu.detach();
}

// ---- The pages' languages --------------------------------------------------------------------

ino_t fileIdentity(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(LiveLabelsTest, WebLanguagesFollowTheInterfaceAndAreWrittenOnlyWhenTheyChange) {
  Defaults& defaults = prefs().defaults();
  L::webLanguages(prefs());
  EXPECT_EQ(defaults.object("AppleLanguages"), DefaultsValue::textList({"en"}));

  // The settings file is replaced whole on every write: the same file means no write.
  defaults.flush();
  const ino_t unchanged = fileIdentity(defaults.file());
  ASSERT_NE(unchanged, 0u);
  L::webLanguages(prefs());
  defaults.flush();
  EXPECT_EQ(fileIdentity(defaults.file()), unchanged) << "rewritten although equal";

  setLanguage("ar");
  defaults.flush();
  const ino_t before = fileIdentity(defaults.file());
  L::webLanguages(prefs());
  EXPECT_EQ(defaults.object("AppleLanguages"), DefaultsValue::textList({"ar-AE", "en"}));
  defaults.flush();
  EXPECT_NE(fileIdentity(defaults.file()), before);
}

TEST_F(LiveLabelsTest, NewPagesAreOfferedTheStoredLanguages) {
  setLanguage("ar");
  L::webLanguages(prefs());
  GtkPagePanels panels;
  DesktopOpener opener;
  auto controller = test::makeController(stores, panels, opener);
  ASSERT_TRUE(test::loadAndWait(*controller));
  // The engine shows pages only the first language, to give them less to tell users apart by.
  const PageAnswer answer = test::evaluate(*controller, "navigator.language.toLowerCase()");
  ASSERT_TRUE(answer.isText()) << answer.text;
  EXPECT_EQ(answer.text, "ar-ae");
}

// ---- Relaunch ---------------------------------------------------------------------------------

std::vector<std::string> recordRelaunch() {
  std::vector<std::string> recorded;
  L::setStarter([&](const std::vector<std::string>& argv) {
    recorded = argv;
    return false;
  });
  L::relaunch(prefs());
  L::setStarter(nullptr);
  return recorded;
}

TEST_F(LiveLabelsTest, RelaunchStartsTheWaitingScriptWithThisProgramAndProcessAsArguments) {
  setLanguage("ar");
  const auto argv = recordRelaunch();
  const std::vector<std::string> expected = {
      "/bin/sh", "-c", "while /bin/kill -0 \"$1\" 2>/dev/null; do /bin/sleep 0.2; done; exec \"$0\"",
      fs::read_symlink("/proc/self/exe").string(), std::to_string(::getpid())};
  EXPECT_EQ(argv, expected);
  EXPECT_EQ(prefs().defaults().object("AppleLanguages"), DefaultsValue::textList({"ar-AE", "en"}))
      << "the new copy must start with the pages' languages in place";
}

TEST_F(LiveLabelsTest, TheScriptStartsTheProgramOnlyOnceTheOldProcessHasEnded) {
  // A path no shell should ever read as text.
  const fs::path dir = test::testHome() / "relaunch $(false) ; 'x'";
  fs::create_directories(dir);
  const fs::path program = dir / "new copy";
  const fs::path marker = test::testHome() / "relaunched";
  {
    std::ofstream out(program);
    out << "#!/bin/sh\nprintf '%s' \"$0\" > '" << marker.string() << ".part' && mv '" << marker.string() << ".part' '"
        << marker.string() << "'\n";
  }
  fs::permissions(program, fs::perms::owner_all);

  // The old process: lives until its input closes.
  Glib::Pid old = 0;
  int input = -1;
  Glib::spawn_async_with_pipes("", std::vector<std::string>{"/bin/sh", "-c", "read line"},
                               Glib::SPAWN_DO_NOT_REAP_CHILD, Glib::SlotSpawnChildSetup(), &old, &input);

  auto argv = recordRelaunch();
  ASSERT_EQ(argv.size(), 5u);
  argv[3] = program.string();
  argv[4] = std::to_string(old);
  ASSERT_TRUE(L::startDetached(argv));

  spinFor(0.6);  // three rounds of the script's wait
  EXPECT_FALSE(fs::exists(marker)) << "started while the old process still ran";

  ::close(input);
  int status = 0;
  ASSERT_EQ(::waitpid(old, &status, 0), old);
  Glib::spawn_close_pid(old);
  ASSERT_TRUE(spinUntil([&] { return fs::exists(marker); })) << "never started";
  std::ifstream in(marker);
  const std::string ran((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(ran, program.string());
}

TEST_F(LiveLabelsTest, StartingTheScriptFailsWithoutAnError) {
  EXPECT_FALSE(L::startDetached({"/nonexistent/quvo-shell", "-c", "true"}));
  EXPECT_FALSE(L::startDetached({}));
}

class RelaunchQuitTest : public LiveLabelsTest {
 protected:
  // Runs a held application that relaunches once it is active; gives whether it was
  // still running one turn later.
  bool stillRunningAfterRelaunch(bool starterStarts) {
    auto app = Gtk::Application::create("app.quvo.LiveLabelsQuitTest", Gio::APPLICATION_NON_UNIQUE);
    bool running = false;
    bool timedOut = false;
    int starts = 0;
    L::setStarter([&](const std::vector<std::string>&) {
      ++starts;
      return starterStarts;
    });
    sigc::connection nextTurn;
    app->signal_activate().connect([&] {
      app->hold();  // what keeps a windowless application running must not keep this one
      L::relaunch(prefs());
      nextTurn = Glib::signal_idle().connect([&] {
        running = true;
        app->quit();
        return false;
      });
    });
    auto guard = Glib::signal_timeout().connect_seconds(
        [&] {
          timedOut = true;
          app->quit();
          return false;
        },
        static_cast<unsigned>(test::kWaitSeconds));
    app->run();
    guard.disconnect();
    nextTurn.disconnect();
    dropApplication(app);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(starts, 1);
    return running;
  }
};

TEST_F(RelaunchQuitTest, QuitsDespiteTheHoldOnlyWhenTheNewCopyStarted) {
  EXPECT_FALSE(stillRunningAfterRelaunch(true));
  EXPECT_TRUE(stillRunningAfterRelaunch(false));
}

}  // namespace
}  // namespace quvo
