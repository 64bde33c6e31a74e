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
  if (currentSignature() != m_signature) registerNow();
}

void PanicKeyRegistrar::registerNow() {
  m_key.reset();
  m_signature = currentSignature();
  if (!m_prefs.panicEnabled()) return;
  // The key outlives no registrar: it is dropped with it, and its action with it.
  m_key = GlobalHotKey::create(m_prefs.panicKeyCode(), m_prefs.panicModifiers(), [this] { m_press(); });
  if (!m_key) {
    // The same settings are not tried again until they change.
    Log::line("Quvo: panic key " + m_prefs.panicDisplay() + " is already taken by another app");
  }
}

}  // namespace quvo
