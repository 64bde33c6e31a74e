#pragma once

#include "model/AppState.h"
#include "platform/Clock.h"
#include "platform/Lifetime.h"
#include "shield/CoverScreen.h"

#include <gtkmm/box.h>

#include <memory>

namespace quvo {

class Accounts;
class CoverHost;
class Preferences;

// The screen over the shown number's page, chosen by `AppState::cover()`: nothing, the
// soft shield, the panic or lock shield, Do Not Disturb, the loading splash or the
// offline screen.
//
// It follows the run state and the settings by itself. Changes are applied once per turn
// of the main loop, after everything that changed in that turn: an unlock clears the lock
// before the panic, and the panic screen must not flash up in between.
//
// Screens come and go with a 0.2 s ease-out fade. A cover that comes up over the page
// shows its backdrop from the first frame and fades in only its column, and one cover
// replacing another is laid over it, so no frame lets the page show through; only a
// cover that lifts fades away.
class CoverView : public Gtk::Box {
 public:
  static constexpr double kFadeSeconds = 0.2;

  CoverView(AppState& state, Preferences& prefs, Accounts& accounts, Clock& clock);
  ~CoverView() override;

  // The application controller the buttons reach; held weakly, none by default.
  void setHost(CoverHost* host);
  CoverHost* host() const;
  // The page the soft shield frosts. When none is set, the main child of the overlay the
  // cover lies in.
  void setPage(Gtk::Widget* page);

  // The cover on screen now (it trails the run state by at most one main-loop turn).
  const Cover& shown() const { return m_shown; }
  CoverScreen* screen() const { return m_screen.get(); }
  // A screen is coming or going, or something on it still moves.
  bool transitioning() const { return m_tick != 0 || (m_screen && m_screen->animating()); }
  // Applies a pending change at once instead of on the next main-loop turn.
  void flush();

  // Emitted each time another cover is put on screen.
  using SignalShown = sigc::signal<void(const Cover&)>;
  SignalShown& signalShown() { return m_signalShown; }
  // Emitted when a change of screen has come to rest (at once when it was not animated).
  using SignalSettled = sigc::signal<void()>;
  SignalSettled& signalSettled() { return m_signalSettled; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_unmap() override;

 private:
  void scheduleApply();
  void apply(bool animate);
  std::unique_ptr<CoverScreen> makeScreen(const Cover& cover);
  Gtk::Widget* page();
  void startTransition(bool coverEntering, bool leavingFades);
  bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);
  void finishTransition();
  double progress() const;

  AppState& m_state;
  CoverContext m_context;
  CoverHost* m_host = nullptr;
  Lifetime::Token m_hostLifetime;
  GtkWidget* m_page = nullptr;  // weak: cleared by GObject when the page goes

  Cover m_shown = Cover::of(Cover::Kind::none);
  std::unique_ptr<CoverScreen> m_screen;
  sigc::connection m_pending;
  SignalShown m_signalShown;
  SignalSettled m_signalSettled;

  // The screen that is leaving, as a picture; drawn under the new one, or fading alone.
  Cairo::RefPtr<Cairo::Surface> m_leaving;
  bool m_leavingFades = false;
  bool m_contentFades = false;
  gint64 m_transitionStart = -1;
  gint64 m_frameTime = 0;
  guint m_tick = 0;

  std::vector<sigc::connection> m_connections;
};

}  // namespace quvo
