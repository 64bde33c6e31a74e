/*
 * Lets one prompt run at a time: a flag is set before the prompter is asked and cleared when its
 * answer arrives.
 */
#include "shield/Auth.h"

#include "model/L.h"
#include "platform/Clock.h"

namespace quvo::Auth {

void Gate::authenticate(Clock& clock, const std::string& reason, Completion completion) {
  if (m_inFlight) return;
  if (!m_prompter.available()) {
    // Unavailable: refuse on the next turn; nothing was asked, so nothing ended.
    clock.after(0, [completion = std::move(completion)] {
      if (completion) completion(false);
    }).detach();
    return;
  }
  m_inFlight = true;
  m_prompter.ask(reason, [this, alive = m_lifetime.token(), &clock, completion = std::move(completion)](bool ok) {
    if (!alive.expired()) {
      m_inFlight = false;
      m_lastEnded = clock.now();
    }
    // Called after the flag is cleared, so a completion may itself start the next prompt.
    if (completion) completion(ok);
  });
}

std::string methodLabel() { return L::t("Password"); }

}  // namespace quvo::Auth
