#pragma once

#include "model/AppServices.h"
#include "model/BlurCategory.h"
#include "model/Observable.h"

#include <gtkmm.h>

#include <functional>
#include <string>
#include <string_view>

namespace quvo {

class AppState;
class Clock;
class Preferences;

// The main window's toolbar views (numbers strip, privacy pill, category bar, action bar)
// and the quick-controls popover's content, made for the window that hosts them, plus the
// look and plumbing these views share.
namespace ToolbarItems {

// The toolbar's item identifiers.
inline constexpr const char* kNumbersItem = "quvo.numbers";
inline constexpr const char* kPrivacyPillItem = "quvo.privacyPill";
inline constexpr const char* kCategoriesItem = "quvo.categories";
inline constexpr const char* kActionsItem = "quvo.actions";

// Makes the view of a toolbar item on the given stores, or null for an identifier it
// does not know. The widget is managed: the container it is packed into owns it. A click
// on the privacy pill runs `pillAction` (the window toggles the quick controls there).
Gtk::Widget* makeItem(const std::string& identifier, const AppServices& services, std::function<void()> pillAction);

// Makes the quick controls on the given stores, managed like the items; `close` closes
// the popover around them.
Gtk::Widget* makePopoverContent(const AppServices& services, std::function<void()> close);

// Installs the views' style sheet and symbol icons on the default screen, once per
// process. A missing or unreadable resource is logged, and the views still work with the
// theme's plain look. Gives whether everything was installed.
bool ensureStyle();

// The icon name that draws one of the views' symbols, named like the system symbols the
// views were drawn with ("eye.slash.fill" gives "quvo-eye-slash-fill-symbolic").
std::string symbolIcon(std::string_view symbol);
// Shows a symbol of that set in an image at a size in pixels (only when it changed).
void setSymbol(Gtk::Image& image, std::string_view symbol, int pixelSize);
// The name of the symbol an image shows ("eye.slash.fill"), "" for none.
std::string symbolOf(const Gtk::Image& image);

// Each blur category's symbol, position (1 for names ... 7 for typing) and shortcut
// hint, shared by the category bar and the quick controls.
const char* categorySymbol(BlurCategory category);
int categoryPosition(BlurCategory category);
std::string categoryHint(BlurCategory category);

// Toolbar views are disabled while the app is locked or in panic.
bool disabledBy(const AppState& state);

// Right to left exactly when the interface language is "ar", fixed when a view is built.
Gtk::TextDirection interfaceDirection(const Preferences& prefs);
// Sets the direction of a widget and of everything inside it.
void applyDirection(Gtk::Widget& widget, Gtk::TextDirection direction);

// Toolbar controls never take the keyboard from the page: no focus, not even on click.
void keepKeyboardOff(Gtk::Widget& widget);

// Lets the next style change of `widget` animate (0.15 s, ease in and out); other changes,
// such as hovering, stay instant. `clock` times the end of the animation.
void animateNextChange(Gtk::Widget& widget, Clock& clock);

// Marks a label as set in the brand typeface, which the style sheet maps to the family
// "Montserrat-Arabic" when it is installed and leaves to the system font otherwise.
void useBrandFont(Gtk::Widget& widget);

// Setters that leave the widget alone when nothing changes, so a refresh with nothing new
// costs no relayout.
void setText(Gtk::Label& label, const std::string& text);
void setTooltip(Gtk::Widget& widget, const std::string& text);
void setClass(Gtk::Widget& widget, const char* name, bool on);
void setAccessible(Gtk::Widget& widget, const std::string& name, const std::string& description);

// Redraws a view after its stores changed. The stores announce a change before the new
// value is visible, so the view refreshes on the next main-loop turn; several changes in
// one turn give one refresh. Watching ends with the object.
class Refresher : public sigc::trackable {
 public:
  explicit Refresher(std::function<void()> refresh);
  ~Refresher();
  Refresher(const Refresher&) = delete;
  Refresher& operator=(const Refresher&) = delete;

  void watch(Observable& store);
  void schedule();
  bool pending() const { return m_idle.connected(); }

 private:
  std::function<void()> m_refresh;
  sigc::connection m_idle;
};

}  // namespace ToolbarItems

}  // namespace quvo
