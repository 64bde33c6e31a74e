#pragma once

#include "shield/CoverMotion.h"
#include "shield/CoverScreen.h"

#include "model/HexColor.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stack.h>

#include <optional>

namespace quvo {

class CoverGlyph;

// The soft cover: the page frosted beyond reading, a badge and why it is up. A click
// anywhere reveals.
//
// The platform cannot blur what lies behind a widget, so the frost is made from a picture
// of the page, shrunk to a twenty-fourth of its size, blurred and stretched back: only
// colours and large shapes survive, never text. Without a page to picture, the screen
// is the window's plain background.
class CoverSoftShield : public CoverScreen {
 public:
  // One pixel of the frost stands for this many of the page, in each direction.
  static constexpr int kShrink = 24;

  CoverSoftShield(CoverContext& context, SoftReason reason);
  ~CoverSoftShield() override;

  void update(const Cover& cover) override;
  bool animating() const override { return m_tick != 0 || m_texts.get_transition_running(); }

  SoftReason reason() const { return m_reason; }
  const std::string& titleText() const { return m_titleText; }
  const std::string& hintText() const { return m_hintText; }
  // The badge's scale now: 0.85 until the screen first shows, springing to 1.
  double badgeScale() const { return m_badgeScale; }
  bool hasFrost() const { return static_cast<bool>(m_frost); }
  // The colour the title and the hint are given for what lies under them; none before the
  // screen is first painted.
  std::optional<RgbColor> titleColour() const { return m_titleColour; }
  std::optional<RgbColor> hintColour() const { return m_hintColour; }
  // The labels that show the title and the hint now.
  Gtk::Label& titleLabel() { return *m_titles[m_shownText]; }
  Gtk::Label& hintLabel() { return *m_hints[m_shownText]; }

  // The English title and hint for a reason (before translation).
  static const char* title(SoftReason reason);
  static const char* hint(SoftReason reason);

 protected:
  void paintBackdrop(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  void on_map() override;

 private:
  void setTexts(bool animate);
  void takeFrost();
  // The colour of the backdrop under the texts: the frosted page with the material over it.
  RgbColor backdropUnderTexts(double width, double height);
  // Gives the title and the hint colours that read on `under`.
  void fitTextColours(const RgbColor& under);
  bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);

  SoftReason m_reason;
  std::string m_titleText;
  std::string m_hintText;
  CoverGlyph* m_badge = nullptr;
  Gtk::Stack m_texts;
  Gtk::Label* m_titles[2] = {nullptr, nullptr};
  Gtk::Label* m_hints[2] = {nullptr, nullptr};
  Glib::RefPtr<Gtk::CssProvider> m_titleStyle;
  Glib::RefPtr<Gtk::CssProvider> m_hintStyle;
  std::optional<RgbColor> m_titleColour;
  std::optional<RgbColor> m_hintColour;
  int m_shownText = 0;

  Cairo::RefPtr<Cairo::ImageSurface> m_frost;
  int m_frostWidth = 0;
  int m_frostHeight = 0;

  bool m_appeared = false;
  double m_badgeScale = 0.85;
  gint64 m_springStart = -1;
  guint m_tick = 0;
  CoverMotion::Spring m_spring{0.35, 0.7};
  bool m_pressed = false;
};

}  // namespace quvo
