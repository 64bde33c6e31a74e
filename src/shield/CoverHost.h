#pragma once

#include "platform/Lifetime.h"

#include <string>

namespace quvo {

// How the application lock is opened, for the wording of the unlock button.
enum class UnlockMethod { password, fingerprint };

// What the cover screens ask of the application controller. The controller implements it
// and hands itself to the cover with `CoverHostingView::setHost`; the cover holds it
// weakly, and every button does nothing while there is no host. All calls come on the
// main thread, from a button or a click.
class CoverHost {
 public:
  virtual ~CoverHost() = default;

  // Uncovers through the guardian (`Guardian::reveal()`): lifts a soft cover or an
  // unprotected panic, and asks for authentication under the lock or a protected panic.
  // Nothing when there is no guardian.
  virtual void reveal() = 0;
  // The feature tick, run at once (it ends Do Not Disturb once `dndUntil` has passed).
  virtual void featureTick() = 0;
  // Loads that number's page again; nothing while locked or in panic.
  virtual void reloadNumber(const std::string& id) = 0;
  // Asks whether to erase that number's website data so it signs in again.
  virtual void startFresh(const std::string& id) = 0;
  // Loads that number's page, making its web controller first when it has none.
  virtual void loadNumber(const std::string& id) = 0;
  // How the lock opens on this computer; asked each time the unlock button is labelled.
  virtual UnlockMethod unlockMethod() const = 0;

  // Ends when the host goes, so the cover never calls a host that is gone.
  Lifetime::Token lifetime() const { return m_lifetime.token(); }

 private:
  Lifetime m_lifetime;
};

}  // namespace quvo
