#pragma once

#include "platform/Clock.h"
#include "shield/CoverScreen.h"

#include <gtkmm/revealer.h>
#include <gtkmm/spinner.h>

namespace quvo {

// The page is loading. After 20 s in a row it admits that it takes long and offers to
// reload the number or to start it fresh.
class CoverSplashScreen : public CoverScreen {
 public:
  static constexpr double kSlowSeconds = 20;

  explicit CoverSplashScreen(CoverContext& context);
  ~CoverSplashScreen() override;

  bool slow() const { return m_slow; }
  bool animating() const override { return m_slowRow.get_reveal_child() != m_slowRow.get_child_revealed(); }

 private:
  void reload();
  void startFresh();

  Gtk::Spinner m_spinner;
  Gtk::Revealer m_slowRow;
  bool m_slow = false;
  // The wait belongs to this screen: it ends with it, so a splash that leaves before
  // 20 s never turns slow, and one that comes back starts its own.
  Timer m_wait;
};

}  // namespace quvo
