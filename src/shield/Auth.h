#pragma once

#include "platform/Lifetime.h"

#include <functional>
#include <limits>
#include <string>

namespace quvo {
class Clock;
}

namespace quvo::Auth {

// The PAM service Quvo authenticates with (/etc/pam.d/quvo).
inline constexpr const char* kService = "quvo";
// `Gate::lastEnded()` before any prompt has ended.
inline constexpr double kDistantPast = -std::numeric_limits<double>::infinity();

using Completion = std::function<void(bool)>;

// What puts the question to the user and checks the answer.
class Prompter {
 public:
  virtual ~Prompter() = default;
  // Whether the owner of the computer can be asked at all.
  virtual bool available() = 0;
  // Shows the prompt with `reason`. Calls `done` exactly once, on the main loop and never
  // before ask() has returned: true only when the user proved to be the owner.
  virtual void ask(const std::string& reason, std::function<void(bool)> done) = 0;
};

// The one gate to device-owner authentication, over the prompter that asks. The program
// makes one over PAM with Quvo's password dialog and hands it to everything that asks, so
// one prompt at a time is open across the program; tests make one over a stand-in. Main
// thread only.
class Gate {
 public:
  // `prompter` must outlive the gate.
  explicit Gate(Prompter& prompter) : m_prompter(prompter) {}
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // `reason` is a short phrase in lower case without a final full stop ("unlock your
  // chats"), shown in the prompt as it stands. `completion` gets true only after a
  // successful authentication, false for cancel, failure and when authentication is
  // unavailable; always on the main loop, never before this returns. While a prompt is open
  // the request is dropped: its completion is never called. `clock` times the refusal and
  // stamps lastEnded(); it must outlive the prompt. An answer that comes after the gate has
  // gone still reaches its caller.
  void authenticate(Clock& clock, const std::string& reason, Completion completion);

  // Whether the owner of the computer can be asked at all (PAM knows who the user is); when
  // not, every request answers false without a prompt.
  bool available() { return m_prompter.available(); }

  // A prompt has been asked and its answer not yet handled.
  bool inFlight() const { return m_inFlight; }
  // When the answer of the last prompt was handled (seconds since 1970, by the clock the
  // prompt was asked with); cancelled and failed prompts count.
  double lastEnded() const { return m_lastEnded; }

 private:
  Prompter& m_prompter;
  bool m_inFlight = false;
  double m_lastEnded = kDistantPast;
  Lifetime m_lifetime;
};

// The name of the method the user is asked for, for the lock screen and the App Lock
// switch: "Password", translated.
std::string methodLabel();

}  // namespace quvo::Auth
