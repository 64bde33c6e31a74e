#pragma once

namespace quvo {

// What the guardian asks of the application controller. The controller implements it and
// hands itself to the guardian at launch; the guardian works without one (nothing to
// re-hide, no window to show). Main thread only.
class GuardianHost {
 public:
  virtual ~GuardianHost() = default;

  // Hides revealed hidden chats again and cancels their scheduled re-hide; nothing when
  // none are revealed.
  virtual void rehideHiddenChats() = 0;

  // True when Quvo was started with "--background-test": it then never brings itself
  // forward.
  virtual bool backgroundTest() const = 0;

  // Brings Quvo in front of the other applications and gives it the focus.
  virtual void activateApp() = 0;

  // Whether Quvo's windows are hidden as a whole (by hideApp()).
  virtual bool isAppHidden() const = 0;
  // Hides every window of Quvo. Called on the main-loop turn after the panic cover was
  // raised; the controller hides once the cover has been drawn (an idle of low priority
  // is late enough), so a taskbar preview or compositor snapshot shows the cover.
  virtual void hideApp() = 0;
  // Shows again the windows hideApp() hid.
  virtual void unhideApp() = 0;

  // The main window exists, is visible and is not minimised.
  virtual bool mainWindowShown() const = 0;
  // Shows the main window (restoring it when minimised), raises it and gives it the focus.
  virtual void presentMainWindow() = 0;
};

}  // namespace quvo
