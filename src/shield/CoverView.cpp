/*
 * Keeps one screen in step with the cover the app state asks for, and fades between screens.
 * Changes in state or preferences schedule a single apply(), which either updates the current
 * screen in place or replaces it. For an animated replacement the old screen is first drawn into a
 * picture, which on_draw() paints beneath the new one while onTick() drives the opacity.
 * finishTransition() ends a fade from whatever point it has reached.
 */
#include "shield/CoverView.h"

#include "model/Preferences.h"
#include "shield/CoverArt.h"
#include "shield/CoverDndScreen.h"
#include "shield/CoverHost.h"
#include "shield/CoverMotion.h"
#include "shield/CoverOfflineScreen.h"
#include "shield/CoverSoftShield.h"
#include "shield/CoverSolidShield.h"
#include "shield/CoverSplashScreen.h"

#include <glibmm/main.h>
#include <gdkmm/frameclock.h>
#include <gtkmm/overlay.h>
#include <gtkmm/settings.h>

namespace quvo {

namespace {

// With no settings object to ask, animations count as on.
bool animationsOn() {
  auto settings = Gtk::Settings::get_default();
  return !settings || settings->property_gtk_enable_animations().get_value();
}

// Whether the cover stays on the screen it shows: one soft reason to another keeps the
// soft shield (and its badge) and only changes the words.
bool sameScreen(const Cover& a, const Cover& b) {
  if (a.kind == Cover::Kind::soft && b.kind == Cover::Kind::soft) return true;
  return a == b;
}

}  // namespace

// The context hands screens functions rather than pointers, so a host or page set later is found
// by screens that already exist. The first cover is applied at once and without a fade.
CoverView::CoverView(AppState& state, Preferences& prefs, Accounts& accounts, Clock& clock)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      m_state(state),
      m_context{state, prefs, accounts, clock, [this] { return host(); }, [this] { return page(); }} {
  CoverArt::install();
  set_name("cover");
  set_hexpand(true);
  set_vexpand(true);
  m_connections.push_back(state.signalWillChange().connect(sigc::mem_fun(*this, &CoverView::scheduleApply)));
  m_connections.push_back(prefs.signalWillChange().connect(sigc::mem_fun(*this, &CoverView::scheduleApply)));
  apply(false);
}

// Signals and the idle call are cut first, as they would call into a view being destroyed. The
// weak pointer must go too, or GObject would later write null to the address of a member that no
// longer exists.
CoverView::~CoverView() {
  for (auto& c : m_connections) c.disconnect();
  m_pending.disconnect();
  if (m_tick) remove_tick_callback(m_tick);
  m_tick = 0;
  if (m_page) g_object_remove_weak_pointer(G_OBJECT(m_page), reinterpret_cast<gpointer*>(&m_page));
  if (m_screen) {
    remove(*m_screen);
    m_screen.reset();
  }
}

void CoverView::setHost(CoverHost* host) {
  m_host = host;
  m_hostLifetime = host ? host->lifetime() : Lifetime::Token();
  // The unlock button names the host's unlock method.
  scheduleApply();
}

// The lifetime token expires with the host, so callers get null instead of a dangling pointer and
// have to check for it.
CoverHost* CoverView::host() const { return m_host && !m_hostLifetime.expired() ? m_host : nullptr; }

void CoverView::setPage(Gtk::Widget* page) {
  // The old registration is dropped before m_page changes. Left in place, the destruction of the
  // old page would null the pointer that by then refers to the new one.
  if (m_page) g_object_remove_weak_pointer(G_OBJECT(m_page), reinterpret_cast<gpointer*>(&m_page));
  m_page = page ? page->gobj() : nullptr;
  if (m_page) g_object_add_weak_pointer(G_OBJECT(m_page), reinterpret_cast<gpointer*>(&m_page));
}

// Prefers the page that was set. Otherwise it climbs the ancestors to the first overlay whose main
// child is not the branch it came from: with the cover laid over a page, that main child is the
// page. If the cover sits inside the main child, the climb goes on, and it may end in null.
Gtk::Widget* CoverView::page() {
  if (m_page) return Glib::wrap(m_page);
  Gtk::Widget* child = this;
  for (Gtk::Widget* parent = get_parent(); parent; child = parent, parent = parent->get_parent()) {
    if (auto* overlay = dynamic_cast<Gtk::Overlay*>(parent)) {
      Gtk::Widget* main = overlay->get_child();
      if (main && main != child) return main;
    }
  }
  return nullptr;
}

// Several changes in one turn lead to one apply(), because a pending call is left as it is. The
// state is read only when that call runs.
void CoverView::scheduleApply() {
  if (m_pending.connected()) return;
  // Before the next layout and paint, after everything else this turn changes.
  m_pending = Glib::signal_idle().connect(
      [this] {
        apply(true);
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

// Carries out a waiting change now; apply() disconnects the idle call, so it does not run a second
// time.
void CoverView::flush() {
  if (!m_pending.connected()) return;
  apply(true);
}

std::unique_ptr<CoverScreen> CoverView::makeScreen(const Cover& cover) {
  switch (cover.kind) {
    case Cover::Kind::soft:
      return std::make_unique<CoverSoftShield>(m_context, cover.reason);
    case Cover::Kind::panic:
      return std::make_unique<CoverSolidShield>(m_context, CoverSolidShield::Kind::panic);
    case Cover::Kind::locked:
      return std::make_unique<CoverSolidShield>(m_context, CoverSolidShield::Kind::locked);
    case Cover::Kind::dnd:
      return std::make_unique<CoverDndScreen>(m_context);
    case Cover::Kind::loading:
      return std::make_unique<CoverSplashScreen>(m_context);
    case Cover::Kind::offline:
      return std::make_unique<CoverOfflineScreen>(m_context, cover.message);
    case Cover::Kind::none:
      break;
  }
  return nullptr;
}

void CoverView::apply(bool animate) {
  m_pending.disconnect();
  const Cover cover = m_state.cover();
  // The screen is refreshed even if the cover is equal, since a preference, the unread count or
  // the host may have changed what it says. The shown signal is emitted only for a real
  // difference, such as another soft reason.
  if (m_screen && sameScreen(m_shown, cover)) {
    m_screen->update(cover);
    m_screen->refresh();
    if (!(cover == m_shown)) {
      m_shown = cover;
      m_signalShown.emit(m_shown);
    }
    return;
  }
  // Reached with equal covers only when there is no screen, so nothing needs replacing.
  if (cover == m_shown) return;

  animate = animate && animationsOn() && get_mapped();
  // Ends a running fade first, which puts the old screen back at full opacity; otherwise the
  // picture taken below would be half transparent.
  finishTransition();
  Cairo::RefPtr<Cairo::Surface> leaving;
  if (m_screen && animate && get_window()) {
    // Laid out first: this turn may have changed its texts, and a widget is drawn only
    // with its layout complete.
    Gtk::Allocation area = m_screen->get_allocation();
    m_screen->size_allocate(area);
    const int w = get_allocated_width();
    const int h = get_allocated_height();
    cairo_surface_t* surface =
        gdk_window_create_similar_surface(get_window()->gobj(), CAIRO_CONTENT_COLOR_ALPHA, std::max(1, w), std::max(1, h));
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(GTK_WIDGET(m_screen->gobj()), cr);
    cairo_destroy(cr);
    // Passing true hands the surface's reference to the wrapper, so it is not destroyed here by
    // hand.
    leaving = Cairo::RefPtr<Cairo::Surface>(new Cairo::Surface(surface, true));
  }
  const bool hadScreen = static_cast<bool>(m_screen);
  if (m_screen) {
    remove(*m_screen);
    m_screen.reset();
  }
  m_shown = cover;
  m_screen = makeScreen(cover);
  if (m_screen) {
    pack_start(*m_screen, Gtk::PACK_EXPAND_WIDGET);
    m_screen->show();
  }
  // From cover to cover the new screen fades in over the old picture; from cover to none the
  // picture fades out; from none to cover there is no picture and only the new content fades in.
  if (animate && (hadScreen || m_screen)) {
    m_leaving = leaving;
    startTransition(static_cast<bool>(m_screen), !m_screen);
  }
  queue_draw();
  m_signalShown.emit(m_shown);
  // If a fade has started, finishTransition() emits this signal at its end instead.
  if (!m_tick) m_signalSettled.emit();
}

void CoverView::startTransition(bool coverEntering, bool leavingFades) {
  m_leavingFades = leavingFades;
  m_contentFades = coverEntering && !m_leaving;
  // -1 means that no frame has come yet. onTick() takes the first frame's time as the start, so a
  // delay before that frame does not shorten the fade.
  m_transitionStart = -1;
  // Starts at zero here, before the first tick, so the new screen does not flash at full strength.
  if (m_screen) {
    if (m_contentFades) {
      m_screen->setContentOpacity(0);
    } else {
      m_screen->set_opacity(0);
    }
  }
  m_tick = add_tick_callback(sigc::mem_fun(*this, &CoverView::onTick));
}

double CoverView::progress() const {
  if (m_transitionStart < 0) return 0;
  // Frame times are in microseconds, hence the factor 1e6; halfway through the fade easeOut() is
  // given 0.5.
  return CoverMotion::easeOut((m_frameTime - m_transitionStart) / (kFadeSeconds * 1e6));
}

bool CoverView::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
  m_frameTime = clock->get_frame_time();
  if (m_transitionStart < 0) m_transitionStart = m_frameTime;
  const double p = progress();
  if (m_screen) {
    if (m_contentFades) {
      m_screen->setContentOpacity(p);
    } else {
      m_screen->set_opacity(p);
    }
  }
  queue_draw();
  if (m_frameTime - m_transitionStart >= kFadeSeconds * 1e6) {
    // Cleared before finishTransition(), which would otherwise remove the callback that returning
    // false is about to end.
    m_tick = 0;
    finishTransition();
    return false;
  }
  return true;
}

// Can be called with no fade running: it still resets the opacities and emits the settled signal.
// Both opacities are restored, whichever of them was being faded.
void CoverView::finishTransition() {
  if (m_tick) {
    remove_tick_callback(m_tick);
    m_tick = 0;
  }
  m_leaving.clear();
  m_transitionStart = -1;
  if (m_screen) {
    m_screen->set_opacity(1);
    m_screen->setContentOpacity(1);
  }
  queue_draw();
  m_signalSettled.emit();
}

bool CoverView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (m_leaving) {
    cr->save();
    cr->set_source(m_leaving, 0, 0);
    // The old picture stays at full strength while another cover fades in above it, and fades from
    // 1 to 0 only when no cover follows. The box draws its child afterwards, and so on top.
    cr->paint_with_alpha(m_leavingFades ? 1 - progress() : 1);
    cr->restore();
  }
  return Gtk::Box::on_draw(cr);
}

void CoverView::on_unmap() {
  // Jumps to the end of a fade, so that a view mapped again does not come back with a half-faded
  // screen or an old picture.
  finishTransition();
  Gtk::Box::on_unmap();
}

}  // namespace quvo
