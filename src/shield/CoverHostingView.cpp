#include "shield/CoverHostingView.h"

#include "platform/SelfTranslating.h"

#include <glibmm/main.h>
#include <gtkmm/overlay.h>

namespace quvo {

namespace {

bool isSoft(const Cover& cover) { return cover.kind == Cover::Kind::soft; }

}  // namespace

CoverHostingView::CoverHostingView(AppState& state, Preferences& prefs, Accounts& accounts, Clock& clock)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), m_state(state), m_cover(state, prefs, accounts, clock) {
  set_name("cover-host");
  // The cover screens set their own texts and follow the language themselves.
  markSelfTranslating(G_OBJECT(gobj()));
  set_hexpand(true);
  set_vexpand(true);
  set_halign(Gtk::ALIGN_FILL);
  set_valign(Gtk::ALIGN_FILL);
  pack_start(m_cover, Gtk::PACK_EXPAND_WIDGET);
  m_cover.show();
  // The input rules follow each change as it is made, not a turn later: a click or a key
  // that arrives between a change and the next paint already meets the new cover.
  auto sync = sigc::mem_fun(*this, &CoverHostingView::syncInput);
  m_connections.push_back(state.locked.signalChanged().connect(sync));
  m_connections.push_back(state.panic.signalChanged().connect(sync));
  m_connections.push_back(state.dnd.signalChanged().connect(sync));
  m_connections.push_back(state.softReasons.signalChanged().connect(sync));
  m_connections.push_back(state.load.signalChanged().connect(sync));
  m_connections.push_back(m_cover.signalSettled().connect(sync));
  syncInput();
}

CoverHostingView::~CoverHostingView() {
  for (auto& c : m_connections) c.disconnect();
  m_dropTargetRelease.disconnect();
}

std::vector<Gtk::TargetEntry> CoverHostingView::dragTargets() {
  return {
      Gtk::TargetEntry("text/uri-list"),  Gtk::TargetEntry("text/x-moz-url"), Gtk::TargetEntry("_NETSCAPE_URL"),
      Gtk::TargetEntry("UTF8_STRING"),    Gtk::TargetEntry("text/plain"),     Gtk::TargetEntry("text/plain;charset=utf-8"),
      Gtk::TargetEntry("STRING"),         Gtk::TargetEntry("image/tiff"),     Gtk::TargetEntry("image/png"),
  };
}

bool CoverHostingView::acceptsFocus() const {
  if (!get_visible()) return false;
  const Cover cover = m_state.cover();
  return (isSoft(cover) && cover.reason == SoftReason::manual) || cover.kind == Cover::Kind::panic ||
         cover.kind == Cover::Kind::locked;
}

bool CoverHostingView::passesClicks() const { return m_state.cover().kind == Cover::Kind::none; }

bool CoverHostingView::swallowsKeys() const { return isSoft(m_state.cover()); }

bool CoverHostingView::dragEntered() {
  if (isSoft(m_state.cover()) && onDragEnter) onDragEnter();
  return false;
}

void CoverHostingView::syncInput() {
  const bool passes = passesClicks();
  // With nothing to show, the cover is taken out of the window's picture altogether, once
  // a lifting cover has faded: GTK looks for a drop target among the drawn widgets alone,
  // so only then do drags reach the page.
  const bool needed = !passes || m_cover.transitioning() || m_cover.shown().kind != Cover::Kind::none;
  if (get_child_visible() != needed) set_child_visible(needed);
  set_can_focus(acceptsFocus());
  if (auto* overlay = dynamic_cast<Gtk::Overlay*>(get_parent()); overlay && overlay->get_child() != this) {
    if (overlay->get_overlay_pass_through(*this) != passes) overlay->set_overlay_pass_through(*this, passes);
  }
  if (!passes) {
    m_dropTargetRelease.disconnect();
    if (!m_dragTarget) {
      drag_dest_set(dragTargets(), Gtk::DestDefaults(0),
                    Gdk::ACTION_COPY | Gdk::ACTION_MOVE | Gdk::ACTION_LINK | Gdk::ACTION_PRIVATE);
      m_dragTarget = true;
    }
  } else {
    releaseDropTarget();
  }
}

void CoverHostingView::releaseDropTarget() {
  // Given up on a later turn and only between drags: GTK still uses its record of a drop
  // target after the target's own drag handlers return, and a drag that lifted a soft
  // cover is still over it.
  if (!m_dragTarget || m_dragInside || m_dropTargetRelease.connected()) return;
  m_dropTargetRelease = Glib::signal_idle().connect([this] {
    if (passesClicks() && m_dragTarget && !m_dragInside) {
      drag_dest_unset();
      m_dragTarget = false;
    }
    return false;
  });
}

bool CoverHostingView::on_key_press_event(GdkEventKey* event) {
  if (swallowsKeys()) return true;
  return Gtk::Box::on_key_press_event(event);
}

bool CoverHostingView::on_key_release_event(GdkEventKey* event) {
  if (swallowsKeys()) return true;
  return Gtk::Box::on_key_release_event(event);
}

bool CoverHostingView::on_drag_motion(const Glib::RefPtr<Gdk::DragContext>& context, int, int, guint time) {
  if (!m_dragInside) {
    m_dragInside = true;
    // Only drags of the kinds the cover listens for, as a drop target would see them.
    if (!drag_dest_find_target(context).empty()) dragEntered();
  }
  context->drag_status(Gdk::DragAction(0), time);
  return true;
}

void CoverHostingView::on_drag_leave(const Glib::RefPtr<Gdk::DragContext>&, guint) {
  m_dragInside = false;
  if (passesClicks()) releaseDropTarget();
}

bool CoverHostingView::on_drag_drop(const Glib::RefPtr<Gdk::DragContext>& context, int, int, guint time) {
  m_dragInside = false;
  context->drag_finish(false, false, time);
  if (passesClicks()) releaseDropTarget();
  return true;
}

void CoverHostingView::on_parent_changed(Gtk::Widget* previous) {
  Gtk::Box::on_parent_changed(previous);
  syncInput();
}

void CoverHostingView::on_show() {
  Gtk::Box::on_show();
  syncInput();
}

void CoverHostingView::on_hide() {
  Gtk::Box::on_hide();
  syncInput();
}

}  // namespace quvo
