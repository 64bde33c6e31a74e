#pragma once

#include "model/AppState.h"
#include "shield/BrandFont.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

namespace quvo {

class Accounts;
class Clock;
class CoverHost;
class Preferences;

// What every cover screen works with: the observed stores, the clock, the application
// controller (none while there is none) and the page that lies under the cover.
struct CoverContext {
  AppState& state;
  Preferences& prefs;
  Accounts& accounts;
  Clock& clock;
  std::function<CoverHost*()> host;
  std::function<Gtk::Widget*()> page;
};

// One full-size screen of the cover. It is one rectangular hit area: every click on it
// stays with it. Its look is a backdrop under a centred column of symbol, texts and
// buttons.
class CoverScreen : public Gtk::EventBox {
 public:
  explicit CoverScreen(CoverContext& context);
  ~CoverScreen() override;

  // The observed stores published: bring the texts up to date.
  virtual void refresh() {}
  // The cover changed to another case this same screen shows (one soft reason to another).
  virtual void update(const Cover&) {}
  // Whether something on the screen is still moving (a spring, a fade of its words).
  virtual bool animating() const { return false; }

  // The column alone fades while the backdrop shows in full: a cover that comes up over
  // the page hides it from the first frame.
  void setContentOpacity(double opacity);
  Gtk::Box& column() { return m_column; }
  // The button Return presses; none when the screen has none.
  Gtk::Button* defaultButton() const { return m_default; }

 protected:
  // Paints what lies behind the column; the plain screens use the window's background.
  virtual void paintBackdrop(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height);

  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_scroll_event(GdkEventScroll* event) override;
  void on_map() override;

  // Builders for the column. Texts are set as plain text, never as markup.
  Gtk::Label& addLabel(const std::string& text, const BrandFont::Font& font, const char* styleClass = nullptr);
  static Gtk::Label& makeLabel(const std::string& text, const BrandFont::Font& font, const char* styleClass = nullptr);
  // A large button of a symbol and a text; `prominent` is the green one.
  static Gtk::Button& makeButton(const std::string& text, const std::string& symbol, bool prominent,
                                 const char* name, int minWidth = 0);
  void setDefaultButton(Gtk::Button& button);
  CoverHost* host() const;

  CoverContext& m_context;

 private:
  Gtk::Box m_column;
  Gtk::Button* m_default = nullptr;
};

}  // namespace quvo
