#include "shell/PanicKeyRegistrar.h"

#include "model/Preferences.h"
#include "platform/Log.h"
#include "shield/GlobalHotKey.h"

namespace quvo {

PanicKeyRegistrar::PanicKeyRegistrar(const Preferences& prefs, Press press) : m_prefs(prefs), m_press(std::move(press)) {}

PanicKeyRegistrar::~PanicKeyRegistrar() = default;

std::string PanicKeyRegistrar::currentSignature() const {
  return std::string(m_prefs.panicEnabled() ? "true" : "false") + "-" + std::to_string(m_prefs.panicKeyCode()) + "-" +
         std::to_string(m_prefs.panicModifiers());
}

void PanicKeyRegistrar::update() {
  if (m_suspended) return;
  if (currentSignature() != m_signature) registerNow();
}

void PanicKeyRegistrar::suspendPanicKey() {
  m_suspended = true;
  registerNow();
}

void PanicKeyRegistrar::resumePanicKey() {
  m_suspended = false;
  registerNow();
}

bool PanicKeyRegistrar::panicKeyTaken() const {
  // Only once the settings as they are now have been tried.
  return !m_suspended && m_prefs.panicEnabled() && !m_key && m_signature == currentSignature();
}

void PanicKeyRegistrar::registerNow() {
  m_key.reset();
  if (m_suspended) {
    // Whatever the settings are once the recorder is done, they are registered then.
    m_signature.clear();
    panicKeyChanged();
    return;
  }
  m_signature = currentSignature();
  if (!m_prefs.panicEnabled()) {
    panicKeyChanged();
    return;
  }
  // The key outlives no registrar: it is dropped with it, and its action with it.
  m_key = GlobalHotKey::create(m_prefs.panicKeyCode(), m_prefs.panicModifiers(), [this] { m_press(); });
  if (!m_key) {
    // The same settings are not tried again until they change.
    Log::line("Quvo: panic key " + m_prefs.panicDisplay() + " is already taken by another app");
  }
  panicKeyChanged();
}

}  // namespace quvo
