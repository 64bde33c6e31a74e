#pragma once

#include "shield/ToastView.h"

#include <gtkmm/box.h>

#include <vector>

namespace quvo {

// The toast's place in the main window: an overlay child, centred at the bottom with its
// bottom 12 pixels above the window's content edge, sized to the notice. While no notice
// shows, clicks pass through it to whatever lies below.
//
// The main window adds it with `Gtk::Overlay::add_overlay` after the cover, so the
// notice lies above every cover.
class ToastHostingView : public Gtk::Box {
 public:
  static constexpr int kBottomGap = 12;

  ToastHostingView(AppState& state, FileManager& files);
  ~ToastHostingView() override;

  ToastView& toastView() { return m_toast; }
  // Clicks pass through while `AppState::toast` is none.
  bool passesClicks() const { return !m_state.toast().has_value(); }

 protected:
  void on_parent_changed(Gtk::Widget* previous) override;

 private:
  void syncInput();

  AppState& m_state;
  ToastView m_toast;
  std::vector<sigc::connection> m_connections;
};

}  // namespace quvo
