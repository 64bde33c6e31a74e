#pragma once

#include "platform/Clock.h"
#include "shield/WidgetEventHook.h"

#include <sigc++/sigc++.h>

namespace quvo {

// Whether Quvo is the application the user works in: one of its windows has the focus.
class AppActivity {
 public:
  using SignalChanged = sigc::signal<void(bool active)>;

  virtual ~AppActivity() = default;
  virtual bool isActive() const = 0;
  // Emitted when the answer of isActive() changes, never for a repeat of the same answer.
  SignalChanged& signalChanged() { return m_changed; }

 protected:
  SignalChanged m_changed;
};

// The real source: a toplevel window of this process has `is-active`. Focus moving
// from one of Quvo's windows to another (opening a dialog) passes through a moment with
// no active window; the answer is settled a short while after the last focus change so
// that moment is never reported.
class GtkAppActivity final : public AppActivity {
 public:
  static constexpr double kSettleSeconds = 0.05;

  explicit GtkAppActivity(Clock& clock);
  bool isActive() const override { return m_active; }

  // Any toplevel window of the process is active, asked directly.
  static bool anyWindowActive();

 private:
  void settle();

  Clock& m_clock;
  bool m_active;
  Timer m_settle;
  WidgetEventHook m_hook;
};

}  // namespace quvo
