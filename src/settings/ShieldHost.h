#pragma once

#include <sigc++/signal.h>

namespace quvo {

// What the Shield & Lock pane asks of the application. The panic key belongs to the
// application controller, which registers it again whenever its settings change; while
// the shortcut recorder listens, the old shortcut has to reach the recorder instead, and
// nothing may register the half-recorded one.
class ShieldHost {
 public:
  using SignalPanicKey = sigc::signal<void()>;

  virtual ~ShieldHost() = default;

  // Drops the registered panic key; nothing registers it again until resumePanicKey().
  virtual void suspendPanicKey() = 0;
  // Registers the panic key from the settings as they are now.
  virtual void resumePanicKey() = 0;
  // The panic key is switched on and not suspended, but another program holds its
  // shortcut, so Quvo could not register it.
  virtual bool panicKeyTaken() const = 0;
  // Emitted after every attempt to register the panic key (and when it was dropped).
  SignalPanicKey& signalPanicKey() { return m_panicKey; }

 protected:
  void panicKeyChanged() { m_panicKey.emit(); }

 private:
  SignalPanicKey m_panicKey;
};

}  // namespace quvo
