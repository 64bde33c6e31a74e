/*
 * Builds the toolbar views and the popover's content, and holds the styling, icon naming and
 * update helpers they can share. Both factories call ensureStyle before they make a widget, then
 * mark the widget as self-translating so that live relabelling skips it. The setters compare
 * before they write, which makes them cheap to call on every refresh, and Refresher gathers store
 * changes into a single idle callback.
 */
#include "settings/ToolbarItems.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "platform/SelfTranslating.h"
#include "settings/ActionBar.h"
#include "settings/CategoryBar.h"
#include "settings/NumbersStrip.h"
#include "settings/PrivacyPill.h"
#include "settings/QuickControlsView.h"
#include "shield/BrandFont.h"

#include <array>
#include <utility>

namespace quvo::ToolbarItems {

namespace {

constexpr const char* kStyleSheet = "settings/toolbar.css";
constexpr const char* kIconFolder = "settings/icons";
constexpr const char* kIconPrefix = "quvo-";
// GTK recolours icons with this ending to match the text colour around them.
constexpr const char* kIconSuffix = "-symbolic";
constexpr const char* kBrandClass = "quvo-brand";
constexpr const char* kAnimateClass = "quvo-animate";
// Long enough for a 0.15 s transition to finish before the class goes again.
constexpr double kAnimateSeconds = 0.3;

struct CategoryLook {
  const char* symbol;
};

// Indexed by the numeric value of BlurCategory, so the order here must follow the enum. A category
// added there needs an entry here and a larger array size.
constexpr std::array<CategoryLook, 7> kCategoryLooks = {{
    {"person.text.rectangle"},
    {"text.bubble"},
    {"person.crop.circle"},
    {"bubble.left.and.bubble.right"},
    {"photo.on.rectangle"},
    {"circle.dashed"},
    {"keyboard"},
}};

// Visits the widget itself first, then its descendants depth first.
void forEachWidget(Gtk::Widget& widget, const std::function<void(Gtk::Widget&)>& visit) {
  visit(widget);
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    // forall, not foreach: internal children (a combo box's button) follow too.
    container->forall([&visit](Gtk::Widget& child) { forEachWidget(child, visit); });
  }
}

}  // namespace

Gtk::Widget* makeItem(const std::string& identifier, const AppServices& services, std::function<void()> pillAction) {
  ensureStyle();
  // Stays null when no identifier matches, which is why the marking below is guarded.
  Gtk::Widget* item = nullptr;
  if (identifier == kNumbersItem) {
    item = Gtk::make_managed<NumbersStrip>(services.accounts, services.state, services.prefs, services.commands);
  } else if (identifier == kPrivacyPillItem) {
    item = Gtk::make_managed<PrivacyPill>(services.prefs, services.state, services.clock, std::move(pillAction));
  } else if (identifier == kCategoriesItem) {
    item = Gtk::make_managed<CategoryBar>(services.prefs, services.state, services.clock);
  } else if (identifier == kActionsItem) {
    item = Gtk::make_managed<ActionBar>(services.state, services.prefs, services.commands);
  }
  // The views write their texts with L::t on every refresh, numbers' names among them;
  // the live relabelling leaves them to it.
  if (item) markSelfTranslating(G_OBJECT(item->gobj()));
  return item;
}

Gtk::Widget* makePopoverContent(const AppServices& services, std::function<void()> close) {
  ensureStyle();
  Gtk::Widget* content =
      Gtk::make_managed<QuickControlsView>(services.prefs, services.state, services.clock, services.commands,
                                           std::move(close));
  markSelfTranslating(G_OBJECT(content->gobj()));
  return content;
}

bool ensureStyle() {
  static bool installed = false;
  static bool tried = false;
  // The first full attempt settles the answer for the process: a missing resource is not looked
  // for again, and later calls return the stored result.
  if (tried) return installed;
  auto screen = Gdk::Screen::get_default();
  if (!screen) return false;  // no display yet: try again with the first view
  tried = true;

  bool ok = true;
  std::string css;
  if (auto text = Resources::read(kStyleSheet)) {
    css = std::move(*text);
  } else {
    Log::line(std::string("Quvo: the toolbar style sheet \"") + kStyleSheet + "\" is missing from the resources");
    // Not fatal: the text stays empty and the brand rule may still be added to it below.
    ok = false;
  }
  // The brand family where it is installed; otherwise the rule is left out and the
  // labels keep the system font at the same sizes.
  if (BrandFont::available()) {
    css += std::string("\n.") + kBrandClass + " { font-family: \"" + std::string(BrandFont::kFamily) + "\"; }\n";
  }

  auto provider = Gtk::CssProvider::create();
  // gtkmm throws on a parse error. It is caught so that startup goes on, and the provider is added
  // to the screen either way.
  try {
    provider->load_from_data(css);
  } catch (const Glib::Error& error) {
    Log::line("Quvo: the toolbar style sheet could not be read: " + std::string(error.what()));
    ok = false;
  }
  Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  // One known icon stands for the whole set: if it is absent, the folder is not added to the icon
  // theme.
  if (Resources::exists(std::string(kIconFolder) + "/scalable/actions/quvo-eye-symbolic.svg")) {
    Gtk::IconTheme::get_for_screen(screen)->add_resource_path(Resources::path(kIconFolder));
  } else {
    Log::line("Quvo: the toolbar symbols are missing from the resources");
    ok = false;
  }
  installed = ok;
  return ok;
}

std::string symbolIcon(std::string_view symbol) {
  std::string name = kIconPrefix;
  for (char c : symbol) name += c == '.' ? '-' : c;
  return name + kIconSuffix;
}

void setSymbol(Gtk::Image& image, std::string_view symbol, int pixelSize) {
  const std::string icon = symbolIcon(symbol);
  if (image.property_icon_name().get_value() != icon) image.set_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  // The pixel size overrides the ICON_SIZE_BUTTON given above.
  if (image.get_pixel_size() != pixelSize) image.set_pixel_size(pixelSize);
}

// Reverses symbolIcon: "quvo-eye-slash-fill-symbolic" has 28 characters, and without the 5 of the
// prefix and the 9 of the suffix "eye-slash-fill" is left, which becomes "eye.slash.fill". Every
// hyphen turns into a dot, so a symbol with a hyphen of its own would not survive the round trip.
std::string symbolOf(const Gtk::Image& image) {
  std::string icon = const_cast<Gtk::Image&>(image).property_icon_name().get_value();
  const std::string prefix = kIconPrefix;
  const std::string suffix = kIconSuffix;
  // The length is checked first, so the prefix and suffix cannot overlap and the unsigned
  // subtraction below cannot wrap. A name outside the set is returned unchanged.
  if (icon.size() < prefix.size() + suffix.size() || icon.compare(0, prefix.size(), prefix) != 0 ||
      icon.compare(icon.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return icon;
  }
  std::string symbol = icon.substr(prefix.size(), icon.size() - prefix.size() - suffix.size());
  for (char& c : symbol) {
    if (c == '-') c = '.';
  }
  return symbol;
}

// The index is not range-checked: the category's value must be 0 to 6.
const char* categorySymbol(BlurCategory category) { return kCategoryLooks[static_cast<size_t>(category)].symbol; }

int categoryPosition(BlurCategory category) { return static_cast<int>(category) + 1; }

std::string categoryHint(BlurCategory category) {
  // The pattern is translated before the number goes in, so one translation serves all the
  // positions; value 0 gives position 1 and "Ctrl+1" in English.
  return L::fill(L::t("Ctrl+{}"), {std::to_string(categoryPosition(category))});
}

bool disabledBy(const AppState& state) { return state.blocked(); }

Gtk::TextDirection interfaceDirection(const Preferences& prefs) {
  return prefs.language() == "ar" ? Gtk::TEXT_DIR_RTL : Gtk::TEXT_DIR_LTR;
}

// Reaches the widgets present at the time of the call; children added later need another call.
void applyDirection(Gtk::Widget& widget, Gtk::TextDirection direction) {
  forEachWidget(widget, [direction](Gtk::Widget& w) {
    if (w.get_direction() != direction) w.set_direction(direction);
  });
}

void keepKeyboardOff(Gtk::Widget& widget) {
  widget.set_can_focus(false);
  widget.set_focus_on_click(false);
}

void animateNextChange(Gtk::Widget& widget, Clock& clock) {
  auto style = widget.get_style_context();
  style->add_class(kAnimateClass);
  // The class goes again once the transition is over; a widget that is gone by then
  // takes its pending removal with it (the timer is owned by the widget's data).
  struct Pending {
    Timer timer;
  };
  // One record per widget, found again under the same key: a second call within the 0.3 s replaces
  // the timer, so the class stays for a full period after the latest change.
  auto* pending = static_cast<Pending*>(widget.get_data(Glib::Quark("quvo-animate")));
  if (!pending) {
    pending = new Pending;
    widget.set_data(Glib::Quark("quvo-animate"), pending, [](void* data) { delete static_cast<Pending*>(data); });
  }
  Gtk::Widget* target = &widget;
  pending->timer = clock.after(kAnimateSeconds, [target] {
    target->get_style_context()->remove_class(kAnimateClass);
  });
}

void useBrandFont(Gtk::Widget& widget) { widget.get_style_context()->add_class(kBrandClass); }

void setText(Gtk::Label& label, const std::string& text) {
  if (label.get_text() != text) label.set_text(text);
}

void setTooltip(Gtk::Widget& widget, const std::string& text) {
  if (widget.get_tooltip_text() != text) widget.set_tooltip_text(text);
}

void setClass(Gtk::Widget& widget, const char* name, bool on) {
  auto style = widget.get_style_context();
  // Also keeps the class from being added or removed twice when the state already matches.
  if (style->has_class(name) == on) return;
  if (on) {
    style->add_class(name);
  } else {
    style->remove_class(name);
  }
}

// Setting a name or description notifies assistive technology, so unchanged values are not written
// again.
void setAccessible(Gtk::Widget& widget, const std::string& name, const std::string& description) {
  auto accessible = widget.get_accessible();
  if (!accessible) return;
  if (accessible->get_name() != name) accessible->set_name(name);
  if (accessible->get_description() != description) accessible->set_description(description);
}

// ---- Refresher ------------------------------------------------------------------------

Refresher::Refresher(std::function<void()> refresh) : m_refresh(std::move(refresh)) {}

// The idle callback captures this in a plain lambda, which sigc::trackable does not follow, so it
// has to be disconnected by hand.
Refresher::~Refresher() { m_idle.disconnect(); }

// mem_fun on a trackable object disconnects itself when the Refresher is destroyed, so no
// connection is stored here.
void Refresher::watch(Observable& store) { store.signalWillChange().connect(sigc::mem_fun(*this, &Refresher::schedule)); }

void Refresher::schedule() {
  // A run is already waiting and will read the latest values. The connection still counts while
  // m_refresh runs, so a call from inside it adds no further run.
  if (m_idle.connected()) return;
  // Ahead of GTK's own layout and drawing, so the change shows in the next frame.
  m_idle = Glib::signal_idle().connect(
      [this] {
        m_refresh();
        // Returning false removes the idle source, after which connected() is false and the next
        // change can schedule again.
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

}  // namespace quvo::ToolbarItems
