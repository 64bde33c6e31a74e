#pragma once

#include <gtkmm.h>

#include <functional>

namespace quvo {

// The round eye that floats over the page in the main window. Its colour and symbol say
// whether the page shows everything or blurs it (or, in chat mode, whether the open chat
// is shown or hidden); a click toggles that, a drag moves it, and a right click or
// Ctrl+click opens its menu. It takes no keyboard focus and only its own 44 × 44 box takes
// the pointer: the overlay gives it exactly that box (`allocationIn`), so every click
// outside it reaches the page.
//
// The pointer is read in one coordinate space, the window's: GDK's root coordinates less
// the window's own origin. The event box sits in an overlay slot with a window of its own
// that moves with it, so the coordinates an event carries for that window would shift
// under the pointer during a drag.
class FloatingEyeButton final : public Gtk::EventBox {
 public:
  static constexpr int kSize = 44;
  static constexpr int kMargin = 10;
  static constexpr double kDragThreshold = 4;

  struct Fraction {
    double x = 1.0;
    double y = 0.42;
    bool operator==(const Fraction&) const = default;
  };

  FloatingEyeButton();

  std::function<void()> onClick;
  std::function<void(Fraction)> onMoved;
  std::function<void()> onMenu;

  Fraction fraction;  // x from the page's start edge, y from the top, of the free area
  bool clear = false;
  bool chatMode = false;
  // The page reads right to left: its start edge is the right one. The fresh place (x 1.0)
  // is then at the left, over the conversation, and never over the page's rail.
  bool rightToLeft = false;

  // Redraws after `clear` or `chatMode` changed: colour, symbol, label and tip.
  void refresh();
  // The button's box in a container of that size: at `fraction` of the free area (the
  // size less the button and both margins), or where a drag has it now. None when the
  // container leaves no free area and the button has not been placed before.
  Gdk::Rectangle allocationIn(int width, int height);
  // The fractions of a box's origin in a container of that size.
  static Fraction fractionOf(int x, int y, int width, int height, bool rightToLeft = false);
  // The button's box in its window's coordinates, where it is on screen now.
  Gdk::Rectangle boxInWindow() const;

  bool hovering() const { return m_hovering; }
  bool dragging() const { return m_dragging; }
  double opacityNow() const { return m_hovering ? 1.0 : 0.94; }
  std::string label() const;
  std::string tip() const;
  std::string symbol() const { return clear ? "eye.fill" : "eye.slash.fill"; }

  // The pointer, in the window's coordinates (the handlers below convert GDK's root
  // coordinates once; tests call these directly).
  void press(double x, double y, bool control);
  void drag(double x, double y);
  void release(double x, double y);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;

 private:
  void setCursor(const char* name);
  // The window that takes the pointer over the box; null before it is realized.
  GdkWindow* inputWindow() const;
  // Root coordinates in the window's; false before the window is on screen.
  bool toWindow(double rootX, double rootY, double& x, double& y) const;

  bool m_hovering = false;
  bool m_pressed = false;
  bool m_dragging = false;
  double m_downX = 0, m_downY = 0;  // in the window
  int m_startX = 0, m_startY = 0;   // the box's origin when the press began
  int m_x = 0, m_y = 0;             // the box's origin now
  bool m_placed = false;
  int m_width = 0, m_height = 0;    // the container's size at the last layout
};

}  // namespace quvo
