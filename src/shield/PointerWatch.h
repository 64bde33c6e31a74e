#pragma once

#include "shield/WidgetEventHook.h"

#include <sigc++/sigc++.h>

namespace quvo {

// The pointer against Quvo's windows.
class PointerWatch {
 public:
  using SignalMoved = sigc::signal<void()>;
  using SignalWindowsChanged = sigc::signal<void()>;

  // Margin around each window that still counts as over it, in pixels.
  static constexpr int kMargin = 2;

  virtual ~PointerWatch() = default;
  // The pointer lies over a visible, not minimised window of Quvo (any of them: the main
  // window, settings, dialogs, open menus), grown by kMargin on every side.
  virtual bool isOverApp() = 0;
  // Any mouse button is held down.
  virtual bool buttonsHeld() = 0;
  // The pointer moved, entered or left one of Quvo's windows, or a button was released
  // over one. Movement over other applications is not reported, nor a crossing that a
  // window appearing or going under the resting pointer brings, nor motion that the
  // toolkit or a widget makes up.
  SignalMoved& signalMoved() { return m_moved; }
  // Whether the pointer is over Quvo may have changed without the user moving it: one of
  // Quvo's windows appeared, went, was minimised, restored, moved or resized, or the pointer
  // crossed into or out of one as windows came and went under it.
  SignalWindowsChanged& signalWindowsChanged() { return m_windowsChanged; }

 protected:
  SignalMoved m_moved;
  SignalWindowsChanged m_windowsChanged;
};

// The real watch, from GDK's seat. On X11 the pointer position is global and tested
// against the windows' frames; elsewhere (Wayland) the system tells an application only
// whether the pointer is over one of its own surfaces, which is what is asked then.
class GdkPointerWatch final : public PointerWatch {
 public:
  GdkPointerWatch();
  bool isOverApp() override;
  bool buttonsHeld() override;

  // One event is offered to each widget on its way up; the watch reports it once.
  struct Seen {
    int type = 0;
    unsigned time = 0;
    double x = 0;
    double y = 0;
    bool operator==(const Seen&) const = default;
  };

 private:
  Seen m_last;
  WidgetEventHook m_hook;
};

}  // namespace quvo
