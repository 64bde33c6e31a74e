/*
 * Draws a round button over the page and turns pointer events into a click, a move or a menu
 * request. The event handlers convert root coordinates to window ones and pass them to press(),
 * drag() and release(), which share the pressed and dragging flags. A drag changes the box's
 * origin and asks the parent for a new layout; allocationIn() then hands that origin back. On
 * release the origin becomes a fraction of the free area, from which later layouts place the
 * button again.
 */
#include "shell/FloatingEyeButton.h"

#include "model/L.h"

#include <algorithm>
#include <cmath>

namespace quvo {

namespace {

// The interface green when everything (or the open chat) is shown; a darker, slightly
// see-through green while the page is blurred.
constexpr double kClear[4] = {0.0, 0.659, 0.518, 1.0};
constexpr double kBlurred[4] = {0.0, 0.45, 0.36, 0.92};

// Only lays down the closed path: the caller sets the colour and fills it, and on_draw() adds the
// pupil itself.
void eyeShape(const Cairo::RefPtr<Cairo::Context>& cr, double cx, double cy) {
  // An almond of two arcs, 22 points wide, with the pupil in it.
  cr->begin_new_path();
  // The tips lie 10 to either side of cx. Control points 7 above and below pull each curve three
  // quarters of that way, 5.25 from the centre line.
  cr->move_to(cx - 10, cy);
  cr->curve_to(cx - 5, cy - 7, cx + 5, cy - 7, cx + 10, cy);
  cr->curve_to(cx + 5, cy + 7, cx - 5, cy + 7, cx - 10, cy);
  cr->close_path();
}

}  // namespace

FloatingEyeButton::FloatingEyeButton() {
  set_size_request(kSize, kSize);
  // With no visible window the page shows through around the circle, and the event box still gets
  // its pointer events.
  set_visible_window(false);
  set_above_child(true);
  set_can_focus(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK |
             Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
  get_style_context()->add_class("quvo-floating-eye");
  refresh();
}

std::string FloatingEyeButton::label() const {
  if (chatMode) return L::t(clear ? "Hide the open chat" : "Show the open chat");
  return L::t(clear ? "Blur everything again" : "Show everything");
}

std::string FloatingEyeButton::tip() const {
  return chatMode ? L::t("Click to hide the open chat, click again to show it. Drag to move. Right-click for Quvo's controls.")
                  : L::t("Click to show everything, click again to blur. Drag to move. Right-click for Quvo's controls.");
}

// Tooltip and accessible name are copies of tip() and label(), so they go stale unless this runs
// after a state change.
void FloatingEyeButton::refresh() {
  set_tooltip_text(tip());
  if (auto accessible = get_accessible()) {
    accessible->set_name(label());
    atk_object_set_role(accessible->gobj(), ATK_ROLE_PUSH_BUTTON);
  }
  queue_draw();
}

// In a 400 by 600 container the free area is 336 by 536. The default fraction (1.0, 0.42) gives x
// = 10 + 336 = 346 and y = 10 + 225 = 235, and right to left puts x at 10. The size is kept
// because drag() and release() need it for their own sums.
Gdk::Rectangle FloatingEyeButton::allocationIn(int width, int height) {
  m_width = width;
  m_height = height;
  // During a drag the origin belongs to drag(); placing by the old fraction would pull the button
  // back from the pointer.
  if (!m_dragging) {
    const int freeWidth = width - (kSize + 2 * kMargin);
    const int freeHeight = height - (kSize + 2 * kMargin);
    // A window too small for a free area leaves the button where it was.
    if (freeWidth > 0 && freeHeight > 0) {
      const double start = std::clamp(fraction.x, 0.0, 1.0);
      const double fx = rightToLeft ? 1.0 - start : start;
      const double fy = std::clamp(fraction.y, 0.0, 1.0);
      m_x = static_cast<int>(std::lround(kMargin + freeWidth * fx));
      m_y = static_cast<int>(std::lround(kMargin + freeHeight * fy));
      m_placed = true;
    } else if (!m_placed) {
      // Never placed yet: the top right corner, without margins, and not below x = 0.
      m_x = std::max(0, width - kSize);
      m_y = 0;
    }
  }
  return Gdk::Rectangle(m_x, m_y, kSize, kSize);
}

// The inverse of the placement in allocationIn(): x = 346 in a width of 400 gives 336 / 336 = 1.0,
// or 0.0 right to left. With no free area it falls back to the default fractions. The result isn't
// clamped here; allocationIn() does that when it reads it.
FloatingEyeButton::Fraction FloatingEyeButton::fractionOf(int x, int y, int width, int height, bool rightToLeft) {
  const int freeWidth = width - (kSize + 2 * kMargin);
  const int freeHeight = height - (kSize + 2 * kMargin);
  Fraction f;
  if (freeWidth > 0) {
    const double fromLeft = static_cast<double>(x - kMargin) / freeWidth;
    f.x = rightToLeft ? 1.0 - fromLeft : fromLeft;
  } else {
    f.x = 1.0;
  }
  f.y = freeHeight > 0 ? static_cast<double>(y - kMargin) / freeHeight : 0.42;
  return f;
}

GdkWindow* FloatingEyeButton::inputWindow() const {
  // Without a visible window of its own, the event box takes the pointer through an input
  // window of its own, a child of the slot's window, laid exactly over its box.
  GdkWindow* parent = gtk_widget_get_window(GTK_WIDGET(const_cast<GtkEventBox*>(gobj())));
  if (!parent) return nullptr;
  for (GList* c = gdk_window_peek_children(parent); c; c = c->next) {
    gpointer owner = nullptr;
    // GTK stores the owning widget as a window's user data, which tells this button's window from
    // its siblings.
    gdk_window_get_user_data(GDK_WINDOW(c->data), &owner);
    if (owner == gobj()) return GDK_WINDOW(c->data);
  }
  return parent;
}

Gdk::Rectangle FloatingEyeButton::boxInWindow() const {
  auto* self = const_cast<FloatingEyeButton*>(this);
  Gtk::Widget* top = self->get_toplevel();
  GdkWindow* input = inputWindow();
  GdkWindow* topWindow = top && top->get_realized() ? top->get_window()->gobj() : nullptr;
  // Without two separate windows there are no origins to compare, so the last laid out origin is
  // used.
  if (!input || !topWindow || input == topWindow) return Gdk::Rectangle(m_x, m_y, kSize, kSize);
  int ox = 0, oy = 0, tx = 0, ty = 0;
  gdk_window_get_origin(input, &ox, &oy);
  gdk_window_get_origin(topWindow, &tx, &ty);
  return Gdk::Rectangle(ox - tx, oy - ty, gdk_window_get_width(input), gdk_window_get_height(input));
}

// ---- Pointer ---------------------------------------------------------------------------

void FloatingEyeButton::press(double x, double y, bool control) {
  // The menu press leaves m_pressed unset, so the motion and release that follow neither drag nor
  // click.
  if (control) {
    if (onMenu) onMenu();
    return;
  }
  m_pressed = true;
  m_dragging = false;
  m_downX = x;
  m_downY = y;
  // drag() adds the whole distance from the press to this origin instead of summing steps, so
  // rounding and clamping don't build up.
  m_startX = m_x;
  m_startY = m_y;
}

void FloatingEyeButton::drag(double x, double y) {
  if (!m_pressed) return;
  const double dx = x - m_downX, dy = y - m_downY;
  if (!m_dragging) {
    // A move of (3, 2) is about 3.6 and still counts as a click; (3, 3) is about 4.2 and starts
    // the drag. Once started, going back near the press point doesn't end it.
    if (std::hypot(dx, dy) < kDragThreshold) return;
    m_dragging = true;
    setCursor("grabbing");
  }
  // The button follows the pointer but keeps its margin from every edge.
  m_x = std::min(std::max(kMargin, m_width - kSize - kMargin),
                 std::max(kMargin, static_cast<int>(std::lround(m_startX + dx))));
  // At a height of 600 y stays between 10 and 546. In a container too small for both margins the
  // upper limit itself becomes 10.
  m_y = std::min(std::max(kMargin, m_height - kSize - kMargin),
                 std::max(kMargin, static_cast<int>(std::lround(m_startY + dy))));
  if (Gtk::Widget* parent = get_parent()) parent->queue_resize();
}

void FloatingEyeButton::release(double x, double y) {
  if (m_pressed) {
    if (m_dragging) {
      // Must come before the flags are cleared and the layout is queued, or the next layout would
      // use the old fraction and undo the move.
      fraction = fractionOf(m_x, m_y, m_width, m_height, rightToLeft);
      if (onMoved) onMoved(fraction);
    } else {
      // Not dragged, so the box is where it was when the press began.
      const Gdk::Rectangle box = boxInWindow();
      // A press that is released outside the box does nothing, so the user can still back out of a
      // click.
      if (x >= box.get_x() && x < box.get_x() + box.get_width() && y >= box.get_y() &&
          y < box.get_y() + box.get_height()) {
        if (onClick) onClick();
      }
    }
  }
  m_pressed = false;
  m_dragging = false;
  setCursor(m_hovering ? "pointer" : nullptr);
  if (Gtk::Widget* parent = get_parent()) parent->queue_resize();
}

bool FloatingEyeButton::toWindow(double rootX, double rootY, double& x, double& y) const {
  auto* self = const_cast<FloatingEyeButton*>(this);
  Gtk::Widget* top = self->get_toplevel();
  Glib::RefPtr<Gdk::Window> window = top ? top->get_window() : Glib::RefPtr<Gdk::Window>();
  if (!window) return false;
  int ox = 0, oy = 0;
  window->get_origin(ox, oy);
  x = rootX - ox;
  y = rootY - oy;
  return true;
}

bool FloatingEyeButton::on_button_press_event(GdkEventButton* event) {
  // GDK sends extra double and triple press events besides the plain ones; they are swallowed so
  // that a press isn't handled twice.
  if (event->type != GDK_BUTTON_PRESS) return true;
  double x = 0, y = 0;
  if (!toWindow(event->x_root, event->y_root, x, y)) return true;
  if (event->button == 3) {
    if (onMenu) onMenu();
  } else if (event->button == 1) {
    press(x, y, (event->state & GDK_CONTROL_MASK) != 0);
  }
  return true;
}

bool FloatingEyeButton::on_motion_notify_event(GdkEventMotion* event) {
  double x = 0, y = 0;
  if (toWindow(event->x_root, event->y_root, x, y)) drag(x, y);
  return true;
}

bool FloatingEyeButton::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1) return true;
  double x = 0, y = 0;
  if (!toWindow(event->x_root, event->y_root, x, y)) {
    // Off screen by now: the press ends without a click.
    x = y = -1e9;
  }
  // The far-off point fails the box test, but a drag still ends normally, since release() then
  // works from the stored origin.
  release(x, y);
  return true;
}

bool FloatingEyeButton::on_enter_notify_event(GdkEventCrossing*) {
  m_hovering = true;
  // The grabbing cursor stays during a drag; release() picks the cursor afterwards from
  // m_hovering.
  if (!m_dragging) setCursor("pointer");
  queue_draw();
  return false;
}

bool FloatingEyeButton::on_leave_notify_event(GdkEventCrossing*) {
  m_hovering = false;
  if (!m_dragging) setCursor(nullptr);
  queue_draw();
  return false;
}

void FloatingEyeButton::setCursor(const char* name) {
  GdkWindow* input = inputWindow();
  if (!input) return;
  GdkCursor* cursor = name ? gdk_cursor_new_from_name(gdk_window_get_display(input), name) : nullptr;
  gdk_window_set_cursor(input, cursor);
  // The window holds its own reference to the cursor, so the one created here is dropped.
  if (cursor) g_object_unref(cursor);
}

// ---- Drawing ---------------------------------------------------------------------------

bool FloatingEyeButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double size = kSize;
  const double r = size / 2;
  cr->save();
  // Everything is drawn into a group first, so that the opacity applies once to the finished
  // picture and overlapping shapes don't show through one another.
  cr->push_group();
  // A soft shadow under the circle.
  cr->set_source_rgba(0, 0, 0, 0.3 * 0.5);
  // Radius 20 around a centre 2 lower: the shadow ends exactly at the box's lower edge, 24 + 20 =
  // 44.
  cr->arc(r, r + 2, r - 2, 0, 2 * M_PI);
  cr->fill();
  const double* c = clear ? kClear : kBlurred;
  cr->set_source_rgba(c[0], c[1], c[2], c[3]);
  cr->arc(r, r, r - 2, 0, 2 * M_PI);
  cr->fill();
  // The eye, white, struck through while blurred.
  cr->set_source_rgb(1, 1, 1);
  eyeShape(cr, r, r);
  cr->fill();
  cr->set_source_rgba(c[0], c[1], c[2], 1);
  cr->arc(r, r, 3.2, 0, 2 * M_PI);
  cr->fill();
  if (!clear) {
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    // A stroke of 4 in the circle's colour goes under the white one of 2, leaving a gap of 1 on
    // each side that sets the slash apart from the white eye.
    cr->set_source_rgba(c[0], c[1], c[2], 1);
    cr->set_line_width(4);
    cr->move_to(r - 9, r - 9);
    cr->line_to(r + 9, r + 9);
    cr->stroke();
    cr->set_source_rgb(1, 1, 1);
    cr->set_line_width(2);
    cr->move_to(r - 9, r - 9);
    cr->line_to(r + 9, r + 9);
    cr->stroke();
  }
  cr->pop_group_to_source();
  cr->paint_with_alpha(opacityNow());
  cr->restore();
  return true;
}

}  // namespace quvo
