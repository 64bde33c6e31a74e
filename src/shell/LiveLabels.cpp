#include "shell/LiveLabels.h"

#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/SelfTranslating.h"
#include "shield/MenuWatch.h"

#include <glibmm/spawn.h>
#include <gtk/gtk.h>
#include <gtkmm/widget.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

namespace quvo::L {

namespace {

constexpr const char* kLanguagesKey = "AppleLanguages";

// Waits until the process given as $1 has gone, then becomes the program given as $0.
// Both come in as arguments, so no path or number is ever read as shell text.
constexpr const char* kRelaunchScript =
    "while /bin/kill -0 \"$1\" 2>/dev/null; do /bin/sleep 0.2; done; exec \"$0\"";

// ---- Records --------------------------------------------------------------------------

// What a sweep wrote into one field: the program's text it started from, and what it
// showed for it.
struct Record {
  std::string source;
  std::string shown;
};
using Records = std::map<std::string, Record, std::less<>>;

GQuark recordsQuark() {
  static const GQuark quark = g_quark_from_static_string("quvo-live-labels");
  return quark;
}

Records* findRecords(GObject* owner) { return static_cast<Records*>(g_object_get_qdata(owner, recordsQuark())); }

// Kept as qdata on the object itself: freed with it, and holding no reference to it.
Records& recordsOf(GObject* owner) {
  if (Records* records = findRecords(owner)) return *records;
  auto* records = new Records;
  g_object_set_qdata_full(owner, recordsQuark(), records, [](gpointer data) { delete static_cast<Records*>(data); });
  return *records;
}

// The text a field should show instead of `current`, or none when it stays as it is.
std::optional<std::string> swapText(GObject* owner, const std::string& key, const char* current) {
  if (!current || !*current) return std::nullopt;
  const std::string shown(current);
  Record* record = nullptr;
  if (Records* records = findRecords(owner)) {
    if (auto it = records->find(key); it != records->end()) record = &it->second;
  }
  // Still what the last sweep put there: start again from the program's own text.
  // Anything else is new text from the program.
  const std::string source = (record && record->shown == shown) ? record->source : shown;
  std::string wanted = L::t(source);
  if (wanted != source) {
    recordsOf(owner)[key] = Record{source, wanted};
  } else if (record) {
    *record = Record{source, wanted};
  }
  if (wanted == shown) return std::nullopt;
  return wanted;
}

// ---- Menu models ------------------------------------------------------------------------

// One sweep's bookkeeping: each model is visited once, and kept alive until the sweep
// ends so that no other model can take its address meanwhile.
class Sweep {
 public:
  Sweep() = default;
  Sweep(const Sweep&) = delete;
  Sweep& operator=(const Sweep&) = delete;
  ~Sweep() {
    for (GObject* object : m_held) g_object_unref(object);
  }

  bool firstVisit(GMenuModel* model) {
    if (!m_seen.insert(model).second) return false;
    m_held.push_back(G_OBJECT(g_object_ref(model)));
    return true;
  }

 private:
  std::set<GMenuModel*> m_seen;
  std::vector<GObject*> m_held;
};

// Whether a menu's items were swept in the current language and have not changed since;
// such a menu holds nothing new to translate, and the sweeps that come with every menu that
// opens skip it. A model announces every change of its items, the sweep's own among them.
struct MenuMark {
  bool swept = false;
  bool arabic = false;
};

void applyMenu(GMenuModel* model, Sweep& sweep);

// Menus changed since they were swept, swept together once the main loop turns.
struct Changed {
  std::vector<GMenuModel*> menus;  // held
  guint idle = 0;
};

Changed& changedMenus() {
  static Changed* changed = new Changed;
  return *changed;
}

void sweepSoon(GMenuModel* model) {
  Changed& changed = changedMenus();
  for (GMenuModel* known : changed.menus) {
    if (known == model) return;
  }
  changed.menus.push_back(G_MENU_MODEL(g_object_ref(model)));
  if (changed.idle) return;
  changed.idle = g_idle_add(
      [](gpointer) -> gboolean {
        Changed& changed = changedMenus();
        changed.idle = 0;
        std::vector<GMenuModel*> menus;
        menus.swap(changed.menus);
        Sweep sweep;
        for (GMenuModel* menu : menus) applyMenu(menu, sweep);
        for (GMenuModel* menu : menus) g_object_unref(menu);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

GQuark menuMarkQuark() {
  static const GQuark quark = g_quark_from_static_string("quvo-live-labels-menu");
  return quark;
}

MenuMark& menuMark(GMenuModel* model) {
  if (auto* mark = static_cast<MenuMark*>(g_object_get_qdata(G_OBJECT(model), menuMarkQuark()))) return *mark;
  auto* mark = new MenuMark;
  // The handler goes with the model, before its data does. A change the program makes is
  // swept as soon as the main loop turns (the sweep's own changes find nothing more to do).
  g_signal_connect(model, "items-changed", G_CALLBACK(+[](GMenuModel* changed, gint, gint, gint, gpointer data) {
                     static_cast<MenuMark*>(data)->swept = false;
                     sweepSoon(changed);
                   }),
                   mark);
  g_object_set_qdata_full(G_OBJECT(model), menuMarkQuark(), mark, [](gpointer data) { delete static_cast<MenuMark*>(data); });
  return *mark;
}

bool literalItem(GMenuModel* model, gint index) {
  gboolean literal = FALSE;
  return g_menu_model_get_item_attribute(model, index, kLiteralKey, "b", &literal) && literal;
}

void applyMenu(GMenuModel* model, Sweep& sweep) {
  if (!model || !sweep.firstVisit(model)) return;
  // Only a GMenu can be changed; a frozen one refuses changes.
  GMenu* menu = (G_IS_MENU(model) && g_menu_model_is_mutable(model)) ? G_MENU(model) : nullptr;
  MenuMark* mark = menu ? &menuMark(model) : nullptr;
  const bool arabic = detail::arabic();
  if (mark && mark->swept && mark->arabic == arabic) menu = nullptr;  // its submenus are still looked at
  const gint count = g_menu_model_get_n_items(model);
  for (gint i = 0; i < count; ++i) {
    if (menu && !literalItem(model, i)) {
      gchar* label = nullptr;
      if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
        const auto wanted = swapText(G_OBJECT(model), "title#" + std::to_string(i), label);
        g_free(label);
        if (wanted) {
          // An item cannot be changed in place: a copy with every attribute and link takes
          // its index.
          GMenuItem* item = g_menu_item_new_from_model(model, i);
          g_menu_item_set_label(item, wanted->c_str());
          g_menu_remove(menu, i);
          g_menu_insert_item(menu, i, item);
          g_object_unref(item);
        }
      }
    }
    for (const char* link : {G_MENU_LINK_SUBMENU, G_MENU_LINK_SECTION}) {
      if (GMenuModel* child = g_menu_model_get_item_link(model, i, link)) {
        applyMenu(child, sweep);
        g_object_unref(child);
      }
    }
  }
  // After the sweep's own changes, which marked it changed.
  if (menu) *mark = MenuMark{true, arabic};
}

// ---- Widgets ------------------------------------------------------------------------------

bool isType(GtkWidget* widget, const char* typeName) {
  // Types GTK keeps private; one that is not registered yet has no instances either.
  const GType type = g_type_from_name(typeName);
  return type != 0 && g_type_is_a(G_OBJECT_TYPE(widget), type);
}

// Where the walk stops, with nothing inside changed either.
bool leftAlone(GtkWidget* widget) {
  GObject* object = G_OBJECT(widget);
  if (WEBKIT_IS_WEB_VIEW(widget)) return true;  // the page is the web client's own
  if (isSelfTranslating(object) || isLiteral(object)) return true;
  // Menu items made from a model show its labels; the model is swept, and only it knows
  // which of them are the user's own names.
  if (GTK_IS_MODEL_BUTTON(widget) || isType(widget, "GtkModelMenuItem")) return true;
  // They show the names of the user's files, folders and fonts.
  return GTK_IS_FILE_CHOOSER(widget) || GTK_IS_FONT_CHOOSER(widget);
}

void applyTitle(GtkWidget* widget) {
  if (GTK_IS_WINDOW(widget)) {
    GtkWindow* window = GTK_WINDOW(widget);
    if (auto wanted = swapText(G_OBJECT(widget), "title", gtk_window_get_title(window))) {
      gtk_window_set_title(window, wanted->c_str());
    }
  }
  if (GTK_IS_HEADER_BAR(widget)) {
    // The subtitle is the user's text (a number's name) and stays.
    GtkHeaderBar* bar = GTK_HEADER_BAR(widget);
    if (auto wanted = swapText(G_OBJECT(widget), "title", gtk_header_bar_get_title(bar))) {
      gtk_header_bar_set_title(bar, wanted->c_str());
    }
  }
}

void applyOwnText(GtkWidget* widget) {
  GObject* object = G_OBJECT(widget);
  if (GTK_IS_LABEL(widget)) {
    // The whole label as set, markup and mnemonic marks included; its flags stay.
    GtkLabel* label = GTK_LABEL(widget);
    if (auto wanted = swapText(object, "text", gtk_label_get_label(label))) gtk_label_set_label(label, wanted->c_str());
  } else if (GTK_IS_ENTRY(widget)) {
    GtkEntry* entry = GTK_ENTRY(widget);
    if (!gtk_editable_get_editable(GTK_EDITABLE(widget))) {
      if (auto wanted = swapText(object, "text", gtk_entry_get_text(entry))) gtk_entry_set_text(entry, wanted->c_str());
    }
    if (auto wanted = swapText(object, "hint", gtk_entry_get_placeholder_text(entry))) {
      gtk_entry_set_placeholder_text(entry, wanted->c_str());
    }
  } else if (GTK_IS_BUTTON(widget)) {
    GtkButton* button = GTK_BUTTON(widget);
    if (auto wanted = swapText(object, "text", gtk_button_get_label(button))) {
      gtk_button_set_label(button, wanted->c_str());
    }
  }
}

void applyComboItems(GtkWidget* widget) {
  if (!GTK_IS_COMBO_BOX_TEXT(widget)) return;
  GtkComboBox* combo = GTK_COMBO_BOX(widget);
  GtkTreeModel* model = gtk_combo_box_get_model(combo);
  const gint column = gtk_combo_box_get_entry_text_column(combo);
  if (!GTK_IS_LIST_STORE(model) || column < 0 || column >= gtk_tree_model_get_n_columns(model) ||
      gtk_tree_model_get_column_type(model, column) != G_TYPE_STRING) {
    return;
  }
  GtkTreeIter iter;
  int row = 0;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter), ++row) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, &iter, column, &text, -1);
    const auto wanted = swapText(G_OBJECT(widget), "item#" + std::to_string(row), text);
    g_free(text);
    // A list store's rows keep their iterators across a change of value.
    if (wanted) gtk_list_store_set(GTK_LIST_STORE(model), &iter, column, wanted->c_str(), -1);
  }
}

void applyStackTitles(GtkWidget* widget) {
  if (!GTK_IS_STACK(widget)) return;
  GtkContainer* stack = GTK_CONTAINER(widget);
  GList* children = gtk_container_get_children(stack);
  int index = 0;
  for (GList* at = children; at; at = at->next, ++index) {
    GtkWidget* child = GTK_WIDGET(at->data);
    gchar* title = nullptr;
    gtk_container_child_get(stack, child, "title", &title, nullptr);
    const auto wanted = swapText(G_OBJECT(widget), "stack#" + std::to_string(index), title);
    g_free(title);
    if (wanted) gtk_container_child_set(stack, child, "title", wanted->c_str(), nullptr);
  }
  g_list_free(children);
}

void applyTooltip(GtkWidget* widget) {
  gchar* text = gtk_widget_get_tooltip_text(widget);
  if (!text) return;
  // GTK keeps every tooltip as markup; one set as plain text is exactly its text escaped.
  // Anything else was written as markup, which this sweep would flatten.
  gchar* markup = gtk_widget_get_tooltip_markup(widget);
  gchar* escaped = g_markup_escape_text(text, -1);
  const bool plain = markup && g_strcmp0(markup, escaped) == 0;
  if (plain) {
    if (auto wanted = swapText(G_OBJECT(widget), "tip", text)) gtk_widget_set_tooltip_text(widget, wanted->c_str());
  }
  g_free(escaped);
  g_free(markup);
  g_free(text);
}

// ---- Binding ------------------------------------------------------------------------------
//
// A widget the sweep has seen is bound: it follows the program's later changes of its texts
// at once (a new text is put through the table as it is set), and a widget shown later
// under a bound one, or a new window, is swept as it is shown. So the interface follows the
// language without anything looking at it on a period.

GQuark boundQuark() {
  static const GQuark quark = g_quark_from_static_string("quvo-live-labels-bound");
  return quark;
}

bool isBound(GtkWidget* widget) { return g_object_get_qdata(G_OBJECT(widget), boundQuark()) != nullptr; }

// Whether the sweep would reach the widget: nothing above it is left alone.
bool reachable(GtkWidget* widget) {
  for (GtkWidget* at = widget; at; at = gtk_widget_get_parent(at)) {
    if (leftAlone(at)) return false;
  }
  return true;
}

void applyOwnFields(GtkWidget* widget);

void onTextChanged(GObject* object, GParamSpec*, gpointer) {
  GtkWidget* widget = GTK_WIDGET(object);
  // Moved under a widget that sets its own texts, or marked since: left alone from now on.
  if (reachable(widget)) applyOwnFields(widget);
}

void onComboRowChanged(GtkTreeModel* model, GtkTreePath*, GtkTreeIter*, gpointer combo) {
  GtkWidget* widget = GTK_WIDGET(combo);
  // The store may have been given to another combo since.
  if (gtk_combo_box_get_model(GTK_COMBO_BOX(widget)) == model && reachable(widget)) applyComboItems(widget);
}

void onStackTitle(GtkWidget* stack, GParamSpec*, gpointer) {
  if (reachable(stack)) applyStackTitles(stack);
}

void bind(GtkWidget* widget) {
  if (isBound(widget)) return;
  g_object_set_qdata(G_OBJECT(widget), boundQuark(), GINT_TO_POINTER(1));
  // A handler that writes the text it was told of is told again; the text it wrote is then
  // left as it is, so it ends there.
  auto watch = [widget](const char* signal) { g_signal_connect(widget, signal, G_CALLBACK(onTextChanged), nullptr); };
  watch("notify::tooltip-text");
  if (GTK_IS_WINDOW(widget) || GTK_IS_HEADER_BAR(widget)) watch("notify::title");
  if (GTK_IS_LABEL(widget) || GTK_IS_BUTTON(widget)) watch("notify::label");
  if (GTK_IS_ENTRY(widget)) {
    watch("notify::text");
    watch("notify::placeholder-text");
  }
  if (GTK_IS_COMBO_BOX_TEXT(widget)) {
    if (GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(widget))) {
      g_signal_connect_object(model, "row-changed", G_CALLBACK(onComboRowChanged), widget, GConnectFlags(0));
    }
  }
  if (GTK_IS_STACK(widget)) g_signal_connect(widget, "child-notify::title", G_CALLBACK(onStackTitle), nullptr);
}

void applyOwnFields(GtkWidget* widget) {
  applyTitle(widget);
  applyOwnText(widget);
  applyTooltip(widget);
}

void applyWidget(GtkWidget* widget) {
  if (!widget || leftAlone(widget)) return;
  bind(widget);
  applyOwnFields(widget);
  applyComboItems(widget);
  applyStackTitles(widget);
  if (!GTK_IS_CONTAINER(widget)) return;

  // Gathered first and held: a change above may have replaced children (a button makes a
  // new label for a new text), and the walk must not meet a freed one.
  std::vector<GtkWidget*> children;
  auto collect = [](GtkWidget* child, gpointer data) {
    static_cast<std::vector<GtkWidget*>*>(data)->push_back(GTK_WIDGET(g_object_ref(child)));
  };
  if (GTK_IS_HEADER_BAR(widget)) {
    // Its own children and custom title, but not the inner labels of its title and
    // subtitle: the title is swept above, the subtitle is the user's.
    gtk_container_foreach(GTK_CONTAINER(widget), collect, &children);
  } else {
    gtk_container_forall(GTK_CONTAINER(widget), collect, &children);
  }
  for (GtkWidget* child : children) {
    applyWidget(child);
    g_object_unref(child);
  }
}

// A child the sweep walks into: not the inner labels of a header bar's title and subtitle.
bool sweptChild(GtkWidget* parent, GtkWidget* child) {
  if (!GTK_IS_HEADER_BAR(parent)) return true;
  bool found = false;
  std::pair<GtkWidget*, bool*> look{child, &found};
  gtk_container_foreach(
      GTK_CONTAINER(parent),
      [](GtkWidget* at, gpointer data) {
        auto* look = static_cast<std::pair<GtkWidget*, bool*>*>(data);
        if (at == look->first) *look->second = true;
      },
      &look);
  return found;
}

// Every widget that is about to show: swept when it is new under a bound one, or a new
// window. A widget already bound was swept, and follows its own changes.
gboolean onMapping(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 1) return TRUE;
  GtkWidget* widget = GTK_WIDGET(g_value_get_object(&values[0]));
  if (!widget || isBound(widget)) return TRUE;
  GtkWidget* parent = gtk_widget_get_parent(widget);
  const bool window = !parent && GTK_IS_WINDOW(widget) &&
                      gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_TOPLEVEL;
  if (window || (parent && isBound(parent) && sweptChild(parent, widget) && reachable(parent))) applyWidget(widget);
  return TRUE;
}

// ---- State ----------------------------------------------------------------------------------

struct State {
  bool started = false;
  bool sweeping = false;
  std::unique_ptr<GtkMenuWatch> menuWatch;
  std::vector<std::function<Glib::RefPtr<Gio::MenuModel>()>> sources;
  Starter starter;
};

State& state() {
  // Never destroyed: the menu watch and the registered menu sources last as long as the
  // process.
  static State* live = new State;
  return *live;
}

// This program's file; an upgrade that replaced it leaves the old one marked deleted, and
// the new one at the same path is what should start.
std::optional<std::string> ownExecutable() {
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error || path.empty()) return std::nullopt;
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) {
    const std::string current = path.substr(0, path.size() - kDeleted.size());
    if (std::filesystem::exists(current, error)) path = current;
  }
  return path;
}

}  // namespace

void start(Preferences& prefs) {
  State& live = state();
  L::load(prefs);
  if (live.started) {
    applyAll();
    return;
  }
  live.started = true;
  applyAll();
  // From now on every widget is swept as it first shows and follows its own changes, a menu
  // as it changes and as it opens.
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, onMapping, nullptr, nullptr);
  live.menuWatch = std::make_unique<GtkMenuWatch>();
  live.menuWatch->signalOpened().connect([] { applyAll(); });
}

void applyAll() {
  State& live = state();
  // A menu rebuilt by the sweep may open or map meanwhile; one sweep at a time.
  if (live.sweeping) return;
  live.sweeping = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{live.sweeping};

  Sweep sweep;
  GApplication* app = g_application_get_default();
  GtkApplication* gtkApp = (app && GTK_IS_APPLICATION(app)) ? GTK_APPLICATION(app) : nullptr;
  if (gtkApp) applyMenu(gtk_application_get_menubar(gtkApp), sweep);

  // Copied: a source may register another while it is asked.
  const auto sources = live.sources;
  for (const auto& source : sources) {
    if (!source) continue;
    if (Glib::RefPtr<Gio::MenuModel> model = source()) applyMenu(model->gobj(), sweep);
  }

  if (!gtkApp) return;
  std::vector<GtkWidget*> windows;
  for (GList* at = gtk_application_get_windows(gtkApp); at; at = at->next) {
    windows.push_back(GTK_WIDGET(g_object_ref(at->data)));
  }
  for (GtkWidget* window : windows) {
    applyWidget(window);
    g_object_unref(window);
  }
}

void addMenuSource(std::function<Glib::RefPtr<Gio::MenuModel>()> source) {
  if (source) state().sources.push_back(std::move(source));
}

void apply(const Glib::RefPtr<Gio::MenuModel>& menu) {
  if (!menu) return;
  Sweep sweep;
  applyMenu(menu->gobj(), sweep);
}

void apply(Gtk::Widget& widget) { applyWidget(widget.gobj()); }

void webLanguages(Preferences& prefs) {
  Defaults& defaults = prefs.defaults();
  const DefaultsValue wanted = DefaultsValue::textList(languageList(prefs.language()));
  // Every write replaces the settings file; an unchanged list is left as it is.
  if (defaults.object(kLanguagesKey) == wanted) return;
  defaults.set(kLanguagesKey, wanted);
}

void relaunch(Preferences& prefs) {
  webLanguages(prefs);
  const auto executable = ownExecutable();
  if (!executable) {
    Log::line("Quvo: cannot find its own program file to start again");
    return;
  }
  const std::vector<std::string> argv = {"/bin/sh", "-c", kRelaunchScript, *executable, std::to_string(::getpid())};
  const Starter& starter = state().starter;
  const bool started = starter ? starter(argv) : startDetached(argv);
  if (!started) return;
  // Quitting ignores the application's hold, so nothing that holds it keeps this copy.
  if (GApplication* app = g_application_get_default()) g_application_quit(app);
}

void setStarter(Starter starter) { state().starter = std::move(starter); }

bool startDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  try {
    // Without DO_NOT_REAP_CHILD GLib starts it through an intermediate process, so it
    // outlives this one without ever becoming its zombie; and it closes every descriptor
    // but the standard three, so the new copy inherits no lock of this one.
    Glib::spawn_async("", argv, Glib::SPAWN_DEFAULT);
    return true;
  } catch (const Glib::Error& error) {
    Log::line("Quvo: could not start again: " + std::string(error.what()));
    return false;
  }
}

}  // namespace quvo::L
