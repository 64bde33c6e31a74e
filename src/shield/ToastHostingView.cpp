#include "shield/ToastHostingView.h"

#include "platform/SelfTranslating.h"

#include <gtkmm/overlay.h>

namespace quvo {

ToastHostingView::ToastHostingView(AppState& state, FileManager& files)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), m_state(state), m_toast(state, files) {
  set_name("toast-host");
  // The notices are written in the interface language when they are shown.
  markSelfTranslating(G_OBJECT(gobj()));
  // The host's bottom lies 12 pixels above the content's bottom edge; the toast view's
  // own 20-pixel margin around the capsule (its padding, where the shadow falls and the
  // capsule rises in) is inside it.
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_END);
  set_margin_bottom(kBottomGap);
  pack_start(m_toast, Gtk::PACK_SHRINK);
  m_toast.show();
  m_connections.push_back(state.toast.signalChanged().connect(sigc::mem_fun(*this, &ToastHostingView::syncInput)));
  syncInput();
}

ToastHostingView::~ToastHostingView() {
  for (auto& c : m_connections) c.disconnect();
}

void ToastHostingView::syncInput() {
  auto* overlay = dynamic_cast<Gtk::Overlay*>(get_parent());
  if (!overlay || overlay->get_child() == this) return;
  const bool passes = passesClicks();
  if (overlay->get_overlay_pass_through(*this) != passes) overlay->set_overlay_pass_through(*this, passes);
}

void ToastHostingView::on_parent_changed(Gtk::Widget* previous) {
  Gtk::Box::on_parent_changed(previous);
  syncInput();
}

}  // namespace quvo
