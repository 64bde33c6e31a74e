#pragma once

#include "settings/ShieldHost.h"

#include <functional>
#include <memory>
#include <string>

namespace quvo {

class GlobalHotKey;
class Preferences;

// Keeps the system-wide panic key registered as the settings say: registers it again only
// when the key, its modifiers or the switch changed, so many applies of unchanged settings
// never fight another program for the key. The shortcut recorder suspends it while it
// listens.
class PanicKeyRegistrar final : public ShieldHost {
 public:
  using Press = std::function<void()>;

  PanicKeyRegistrar(const Preferences& prefs, Press press);
  ~PanicKeyRegistrar() override;
  PanicKeyRegistrar(const PanicKeyRegistrar&) = delete;
  PanicKeyRegistrar& operator=(const PanicKeyRegistrar&) = delete;

  // Registers anew when the settings differ from the registered ones; nothing while
  // suspended.
  void update();
  // Drops the key and registers it from the settings as they are; while suspended it only
  // drops it.
  void registerNow();

  void suspendPanicKey() override;
  void resumePanicKey() override;
  bool panicKeyTaken() const override;
  bool suspended() const { return m_suspended; }

  // "enabled-keycode-modifiers" of the settings now, and of the last registration.
  std::string currentSignature() const;
  const std::string& signature() const { return m_signature; }
  // The registered key; none when switched off or taken by another program.
  GlobalHotKey* key() const { return m_key.get(); }

 private:
  const Preferences& m_prefs;
  Press m_press;
  std::unique_ptr<GlobalHotKey> m_key;
  std::string m_signature;
  bool m_suspended = false;
};

}  // namespace quvo
