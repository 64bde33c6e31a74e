/*
 * Draws the notice of the app state as capsules that rise in and sink away. A change of state
 * schedules sync, which compares the notice with the one last shown, marks older capsules as
 * leaving and adds a new one; a frame callback then moves each capsule's progress along the spring
 * until all have settled. Position and opacity follow from progress alone, and the pointer
 * handlers use the same geometry as the drawing. The size requested covers the largest capsule
 * still present, and whether clicks are taken depends on the state, not on what is drawn.
 */
#include "shield/ToastView.h"

#include "model/L.h"
#include "model/Theme.h"
#include "platform/FileManager.h"
#include "model/ShowInFolder.h"
#include "shield/BrandFont.h"
#include "shield/CoverArt.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cmath>

namespace quvo {

namespace {

// In pixels. Drawing and hit testing both build on these, so the link's clickable area moves with
// its text.
constexpr double kPadH = 16;
constexpr double kPadV = 10;
constexpr double kSpacing = 10;
constexpr double kSymbol = 17;  // the symbol's box for a 15-pixel symbol font
constexpr int kMaxTextWidth = 520;
constexpr double kShadowRadius = 16;
constexpr double kShadowDrop = 6;

// Without default settings, motion counts as on.
bool animationsOn() {
  auto settings = Gtk::Settings::get_default();
  return !settings || settings->property_gtk_enable_animations().get_value();
}

}  // namespace

ToastView::ToastView(AppState& state, FileManager& files) : m_state(state), m_files(files) {
  CoverArt::install();
  set_name("toast");
  // A drawing area gets no button or pointer events unless it asks for them.
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::LEAVE_NOTIFY_MASK);
  // The handler just schedules; sync reads the state in a later main-loop turn.
  m_willChange = state.signalWillChange().connect(sigc::mem_fun(*this, &ToastView::scheduleSync));
  // Whether clicks are taken follows the notice at once, like the host's own rule.
  m_changed = state.toast.signalChanged().connect(sigc::mem_fun(*this, &ToastView::syncInputShape));
  // Picks up a notice that was set before the view existed. The view is not mapped yet, so the
  // capsule stands in place without motion.
  sync();
}

ToastView::~ToastView() {
  m_willChange.disconnect();
  // The idle callback captures this, so it must not outlive the view.
  m_idle.disconnect();
  m_changed.disconnect();
  if (m_tick) remove_tick_callback(m_tick);
}

void ToastView::scheduleSync() {
  // Coalesced to one look per main-loop turn: a notice replaced twice in one turn shows
  // only the last.
  if (m_idle.connected()) return;
  // This priority runs ahead of GTK's resizing and redrawing, so the next frame already has the
  // new capsule. Returning false ends the source, which makes connected() false and lets the next
  // change schedule again.
  m_idle = Glib::signal_idle().connect(
      [this] {
        sync();
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

// Lays out the text and link and fixes the capsule's size. It reads m_covered for both, so sync
// must update that first. Motion fields keep their defaults: waiting for a first frame, out of
// sight.
ToastView::Capsule ToastView::makeCapsule(const Toast& toast) {
  Capsule capsule;
  capsule.toast = toast;
  auto styleFont = get_style_context()->get_font();
  auto textFont = styleFont;
  // Fields set in the brand font replace those of the theme's font; the others stay as the theme
  // has them.
  textFont.merge(BrandFont::brand(13, BrandFont::Weight::medium).description(), true);
  capsule.text = create_pango_layout("");
  capsule.text->set_text(toast.shownText(m_covered));
  capsule.text->set_font_description(textFont);
  capsule.text->set_width(kMaxTextWidth * PANGO_SCALE);
  capsule.text->set_wrap(Pango::WRAP_WORD_CHAR);
  // A negative height is a limit in lines: at most three per paragraph, the last one ending in an
  // ellipsis.
  capsule.text->set_height(-3);
  capsule.text->set_ellipsize(Pango::ELLIPSIZE_END);
  if (toast.offersFile(m_covered)) {
    auto linkFont = styleFont;
    linkFont.merge(BrandFont::brand(12, BrandFont::Weight::semibold).description(), true);
    capsule.link = create_pango_layout("");
    capsule.link->set_text(L::t("Show in Folder"));
    capsule.link->set_font_description(linkFont);
  }
  // Logical extents include line spacing, so the height does not jump with the letters used. A
  // text of 200 by 18 without a link gives a width of 17 + 10 + 200 + 32 = 259 and a height of 18
  // + 20 = 38; a link 80 wide adds 90 to the width.
  Pango::Rectangle ink, logical;
  capsule.text->get_pixel_extents(ink, logical);
  double contentWidth = kSymbol + kSpacing + logical.get_width();
  double contentHeight = std::max<double>(kSymbol, logical.get_height());
  if (capsule.link) {
    capsule.link->get_pixel_extents(ink, logical);
    contentWidth += kSpacing + logical.get_width();
    contentHeight = std::max<double>(contentHeight, logical.get_height());
  }
  capsule.width = std::ceil(contentWidth + 2 * kPadH);
  capsule.height = std::ceil(contentHeight + 2 * kPadV);
  return capsule;
}

void ToastView::sync() {
  // When flush calls this directly, the pending idle look is dropped, so the change is not handled
  // twice.
  m_idle.disconnect();
  // What was on the screen goes when the lock or panic comes: the cover is there to take
  // the chats away, and a notice of a file saved from one stays about that chat.
  const bool blocked = m_state.blocked();
  // Only the step from unblocked to blocked clears the notice; one that is set while the block
  // already stands is shown.
  const bool cameBlocked = blocked && !m_blocked;
  m_blocked = blocked;
  if (cameBlocked && m_state.toast()) {
    m_state.toast = std::nullopt;  // looked at again on the next turn
    return;
  }
  const bool covered = m_state.covered();
  const bool coverChanged = covered != m_covered;
  m_covered = covered;
  const auto& now = m_state.toast();
  // Two absent notices also count as the same, and the order of the tests keeps id from being read
  // on an empty optional.
  const bool same = (now.has_value() == m_shown.has_value()) && (!now || now->id == m_shown->id);
  if (same) {
    if (now && (!(*now == *m_shown) || coverChanged)) {
      // The same notice with other content (a file added to it), or under a cover that came
      // or went: redrawn in place.
      for (auto& c : m_capsules) {
        if (!c.leaving && c.toast.id == now->id) {
          // Carried over so that an edit during the rise continues the motion instead of starting
          // it again from below.
          const double progress = c.progress;
          const gint64 start = c.start;
          c = makeCapsule(*now);
          c.progress = progress;
          c.start = start;
        }
      }
      m_shown = now;
      measure();
    }
    return;
  }
  // An unmapped view gets no frames to move in, so changes made there take effect at once.
  const bool animate = animationsOn() && get_mapped();
  for (auto& c : m_capsules) {
    if (c.leaving) continue;
    c.leaving = true;
    // The spring can pass 1, so a capsule caught at 1.03 leaves from 1, while one caught halfway
    // up sinks from there without a jump. Capsules already leaving are skipped and keep their
    // pace.
    c.from = std::clamp(c.progress, 0.0, 1.0);
    c.start = -1;
  }
  if (!animate) m_capsules.clear();
  if (now) {
    Capsule capsule = makeCapsule(*now);
    capsule.progress = animate ? 0 : 1;
    m_capsules.push_back(std::move(capsule));
  }
  m_shown = now;
  m_hoverLink = false;
  // A press on the old notice's link must not count as a press on the new one's.
  m_pressedLink = false;
  measure();
  syncInputShape();
  // One callback moves all capsules, so a running one is left alone and takes up the new capsule
  // on its next frame.
  if (animate && !m_capsules.empty() && !m_tick) m_tick = add_tick_callback(sigc::mem_fun(*this, &ToastView::onTick));
  queue_draw();
}

// Leaving capsules count too, so a wide one is not cut off when a narrower one replaces it. A
// single capsule of 259 by 38 gives 299 by 78 with the margins; no capsule gives 0 by 0. A resize
// is queued only when the size differs.
void ToastView::measure() {
  double w = 0;
  double h = 0;
  for (const auto& c : m_capsules) {
    w = std::max(w, c.width);
    h = std::max(h, c.height);
  }
  const int width = m_capsules.empty() ? 0 : static_cast<int>(w) + 2 * kMargin;
  const int height = m_capsules.empty() ? 0 : static_cast<int>(h) + 2 * kMargin;
  if (width != m_width || height != m_height) {
    m_width = width;
    m_height = height;
    queue_resize();
  }
}

void ToastView::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = m_width; }
void ToastView::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = m_height; }

void ToastView::syncInputShape() {
  // The shape needs the widget's window; on_realize applies it once there is one.
  if (!get_realized()) return;
  if (takesInput()) {
    // A null region lifts the restriction and the whole widget takes input, whereas the empty
    // region below takes none.
    gtk_widget_input_shape_combine_region(GTK_WIDGET(gobj()), nullptr);
  } else {
    cairo_region_t* none = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(gobj()), none);
    cairo_region_destroy(none);
  }
}

void ToastView::on_realize() {
  Gtk::DrawingArea::on_realize();
  syncInputShape();
}

void ToastView::on_unmap() {
  // Out of sight there is nothing to animate: settle at once.
  if (m_tick) remove_tick_callback(m_tick);
  // Zero stands for no callback; sync adds a new one only then.
  m_tick = 0;
  m_capsules.erase(std::remove_if(m_capsules.begin(), m_capsules.end(), [](const Capsule& c) { return c.leaving; }),
                   m_capsules.end());
  for (auto& c : m_capsules) c.progress = 1;
  measure();
  Gtk::DrawingArea::on_unmap();
}

bool ToastView::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
  // Frame time is in microseconds, hence the division by 1e6 to get the seconds the spring works
  // in.
  const gint64 now = clock->get_frame_time();
  bool moving = false;
  for (auto& c : m_capsules) {
    // The clock starts at the first frame, so time spent waiting for it does not skip part of the
    // motion.
    if (c.start < 0) c.start = now;
    const double t = (now - c.start) / 1e6;
    const bool settled = m_spring.settled(t);
    if (c.leaving) {
      // From 0.6 with the spring at 0.5 this gives 0.3. Once the spring passes 1 the result is
      // negative, and the capsule is removed below without swinging back into view.
      c.progress = settled ? 0 : c.from * (1 - m_spring.value(t));
    } else {
      c.progress = settled ? 1 : m_spring.value(t);
    }
    moving = moving || !settled;
  }
  const auto before = m_capsules.size();
  m_capsules.erase(std::remove_if(m_capsules.begin(), m_capsules.end(),
                                  [](const Capsule& c) { return c.leaving && c.progress <= 0; }),
                   m_capsules.end());
  if (m_capsules.size() != before) measure();
  queue_draw();
  if (!moving) {
    // Returning false removes the callback, so the id must go with it; otherwise sync would take
    // it for a running one and later notices would not move.
    m_tick = 0;
    return false;
  }
  return true;
}

// sync marks every earlier capsule as leaving before it adds one, so only the last can be the
// shown one. The pointer is good until m_capsules changes.
const ToastView::Capsule* ToastView::current() const {
  if (m_capsules.empty() || m_capsules.back().leaving) return nullptr;
  return &m_capsules.back();
}

Gdk::Rectangle ToastView::capsuleRect(const Capsule& c) const {
  const int w = get_allocated_width();
  const int h = get_allocated_height();
  const double x = std::round((w - c.width) / 2);
  // Rises from below into the middle of the view (the margin is the room it rises in).
  const double rise = (1 - c.progress) * (c.height + kMargin);
  // In a view of 299 by 78, a capsule of 259 by 38 rests at 20, 20. At progress 0 the rise is 58,
  // which puts its top at 78, just below the view's bottom edge; progress above 1 lifts it
  // slightly past the middle.
  const double y = std::round((h - c.height) / 2 + rise);
  return Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), static_cast<int>(c.width), static_cast<int>(c.height));
}

std::optional<Gdk::Rectangle> ToastView::linkRect(const Capsule& c) const {
  if (!c.link) return std::nullopt;
  const Gdk::Rectangle box = capsuleRect(c);
  Pango::Rectangle ink, logical;
  c.link->get_pixel_extents(ink, logical);
  const bool rtl = get_direction() == Gtk::TEXT_DIR_RTL;
  const int x = rtl ? box.get_x() + static_cast<int>(kPadH) : box.get_x() + box.get_width() - static_cast<int>(kPadH) - logical.get_width();
  const int y = box.get_y() + (box.get_height() - logical.get_height()) / 2;
  // Grown by 4 pixels at each side and 3 above and below for easier clicking: a link of 80 by 14
  // takes clicks on 88 by 20.
  return Gdk::Rectangle(x - 4, y - 3, logical.get_width() + 8, logical.get_height() + 6);
}

std::optional<Gdk::Rectangle> ToastView::linkArea() const {
  const Capsule* c = current();
  return c ? linkRect(*c) : std::nullopt;
}

std::optional<Gdk::Rectangle> ToastView::capsuleArea() const {
  const Capsule* c = current();
  if (!c) return std::nullopt;
  return capsuleRect(*c);
}

std::string ToastView::shownText() const {
  const Capsule* c = current();
  return c ? std::string(c->text->get_text()) : std::string();
}

void ToastView::activateLink() {
  const Capsule* c = current();
  // Dead under a cover, whatever is drawn.
  if (!c || !c->toast.offersFile(m_state.covered())) return;
  // Copied before the notice is cleared, as c points into m_capsules, which the following sync
  // changes.
  const std::string file = *c->toast.fileURL;
  m_state.toast = std::nullopt;
  showInFolder(m_files, m_state, file);
}

bool ToastView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const Gdk::RGBA background = CoverArt::windowBackground(*this);
  const Gdk::RGBA text = CoverArt::foreground(*this);
  const Gdk::RGBA green = CoverArt::rgba(Theme::green());
  const bool rtl = get_direction() == Gtk::TEXT_DIR_RTL;
  for (const auto& c : m_capsules) {
    const double opacity = std::clamp(c.progress, 0.0, 1.0);
    if (opacity <= 0) continue;
    const Gdk::Rectangle box = capsuleRect(c);
    const double x = box.get_x();
    const double y = box.get_y();
    const double w = box.get_width();
    const double h = box.get_height();
    // A capsule 38 high gets 19, fully round ends; from 40 upwards the radius stays at 20.
    const double radius = std::min(h / 2, 20.0);
    // The capsule is painted whole into a group and faded once. Fading each part by itself would
    // let the shadow show through the background.
    cr->push_group();
    auto shape = [&](const Cairo::RefPtr<Cairo::Context>& c2) { CoverArt::roundedRectangle(c2, x, y, w, h, radius); };
    CoverArt::paintShadow(cr, shape, x, y, w, h, kShadowRadius, 0, kShadowDrop, Gdk::RGBA("rgba(0,0,0,0.18)"));
    shape(cr);
    CoverArt::setSource(cr, background, 0.97);
    cr->fill();
    // Inset by half a pixel so that the one-pixel line covers whole pixels instead of blurring
    // over two.
    CoverArt::roundedRectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1, radius - 0.5);
    CoverArt::setSource(cr, text, 0.08);
    cr->set_line_width(1);
    cr->stroke();

    // Leading to trailing: symbol, text, link.
    const double symbolX = rtl ? x + w - kPadH - kSymbol : x + kPadH;
    CoverArt::paintSymbol(cr, *this, c.toast.symbol, symbolX, y + (h - kSymbol) / 2, kSymbol, green);

    Pango::Rectangle ink, logical;
    c.text->get_pixel_extents(ink, logical);
    const double textX = rtl ? symbolX - kSpacing - logical.get_width() : symbolX + kSymbol + kSpacing;
    // The logical box need not start at the layout's origin: right-aligned text 200 wide in a
    // 520-wide layout starts at 320. Subtracting the offset puts the visible text where it was
    // measured.
    cr->move_to(textX - logical.get_x(), y + (h - logical.get_height()) / 2 - logical.get_y());
    CoverArt::setSource(cr, text);
    c.text->show_in_cairo_context(cr);

    if (c.link) {
      c.link->get_pixel_extents(ink, logical);
      // Must agree with linkRect, which computes the same place before growing it.
      const double linkX = rtl ? x + kPadH : x + w - kPadH - logical.get_width();
      const double linkY = y + (h - logical.get_height()) / 2;
      cr->move_to(linkX - logical.get_x(), linkY - logical.get_y());
      CoverArt::setSource(cr, green);
      c.link->show_in_cairo_context(cr);
      // A leaving capsule may still draw its link, but it gets no underline.
      if (m_hoverLink && &c == current()) {
        // Pango gives the baseline in its own units, so it is scaled to pixels.
        const double baseline = linkY + c.link->get_baseline() / double(PANGO_SCALE);
        cr->rectangle(linkX, baseline + 1.5, logical.get_width(), 1);
        cr->fill();
      }
    }
    cr->pop_group_to_source();
    cr->paint_with_alpha(opacity);
  }
  return true;
}

bool ToastView::on_button_press_event(GdkEventButton* event) {
  // GTK also sends double and triple presses as events of their own; these are taken while a
  // notice shows but do not start a click.
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return takesInput();
  const auto link = linkArea();
  // The right and bottom edges are excluded: a link at 100 with a width of 88 takes 100 up to but
  // not including 188.
  m_pressedLink = link && link->get_x() <= event->x && event->x < link->get_x() + link->get_width() &&
                  link->get_y() <= event->y && event->y < link->get_y() + link->get_height();
  return takesInput();
}

bool ToastView::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1 || !m_pressedLink) return takesInput();
  m_pressedLink = false;
  // Looked up afresh, since the capsule may have moved since the press. Releasing elsewhere drops
  // the click.
  const auto link = linkArea();
  if (link && link->get_x() <= event->x && event->x < link->get_x() + link->get_width() && link->get_y() <= event->y &&
      event->y < link->get_y() + link->get_height()) {
    activateLink();
  }
  return true;
}

bool ToastView::on_motion_notify_event(GdkEventMotion* event) {
  const auto link = linkArea();
  const bool over = link && link->get_x() <= event->x && event->x < link->get_x() + link->get_width() &&
                    link->get_y() <= event->y && event->y < link->get_y() + link->get_height();
  // Cursor and underline are touched only when the pointer crosses the link's edge, not on each
  // motion event.
  if (over != m_hoverLink) {
    m_hoverLink = over;
    if (auto window = get_window()) {
      window->set_cursor(over ? Gdk::Cursor::create(get_display(), "pointer") : Glib::RefPtr<Gdk::Cursor>());
    }
    queue_draw();
  }
  return false;
}

bool ToastView::on_leave_notify_event(GdkEventCrossing*) {
  if (m_hoverLink) {
    m_hoverLink = false;
    // An empty cursor makes the window use its parent's again.
    if (auto window = get_window()) window->set_cursor(Glib::RefPtr<Gdk::Cursor>());
    queue_draw();
  }
  return false;
}

}  // namespace quvo
