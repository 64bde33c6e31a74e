#pragma once

#include "shield/CoverView.h"

#include <gtkmm/box.h>

#include <functional>
#include <vector>

namespace quvo {

// The cover's place in the main window: an overlay child over the pages that decides,
// from the cover at each moment, whether clicks reach the page, whether it takes the
// keyboard, what happens to keys and what a drag over the window does.
//
// The main window adds it with `Gtk::Overlay::add_overlay` over the web views (under the
// toast), sets `onDragEnter`, `setHost` and, if the frosted page is not the overlay's
// main child, `coverView().setPage`; it shows and hides it and gives it the keyboard for
// the covers that take it (`acceptsFocus`).
//
//   cover           clicks      keyboard focus   keys reaching it   drags
//   none            to the page refused          (does not happen)  not a drop target
//   soft(manual)    stay        accepted         swallowed          onDragEnter, refused
//   soft(other)     stay        refused          swallowed          onDragEnter, refused
//   panic, locked   stay        accepted         to the screen      refused
//   dnd, loading,   stay        refused          to the screen      refused
//   offline
//
// "To the screen" lets the screen's default button answer Return.
class CoverHostingView : public Gtk::Box {
 public:
  CoverHostingView(AppState& state, Preferences& prefs, Accounts& accounts, Clock& clock);
  ~CoverHostingView() override;

  CoverView& coverView() { return m_cover; }
  // The application controller (held weakly); see `CoverHost`.
  void setHost(CoverHost* host) { m_cover.setHost(host); }

  // Called when a drag enters the window while a soft cover shows; the main window lifts
  // the soft cover with it.
  std::function<void()> onDragEnter;

  // The rules of the table, for the cover at the moment of the call.
  bool acceptsFocus() const;
  bool passesClicks() const;
  bool swallowsKeys() const;
  // A drag entered: calls `onDragEnter` under a soft cover. The answer is always that the
  // drop is refused.
  bool dragEntered();

  // What a drag must carry for the cover to notice it: files, addresses, text, pictures.
  static std::vector<Gtk::TargetEntry> dragTargets();

 protected:
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_key_release_event(GdkEventKey* event) override;
  bool on_drag_motion(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time) override;
  void on_drag_leave(const Glib::RefPtr<Gdk::DragContext>& context, guint time) override;
  bool on_drag_drop(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time) override;
  void on_parent_changed(Gtk::Widget* previous) override;
  void on_show() override;
  void on_hide() override;

 private:
  // Brings the input rules in line with the cover now.
  void syncInput();
  void releaseDropTarget();

  AppState& m_state;
  CoverView m_cover;
  bool m_dragTarget = false;
  bool m_dragInside = false;
  sigc::connection m_dropTargetRelease;
  std::vector<sigc::connection> m_connections;
};

}  // namespace quvo
