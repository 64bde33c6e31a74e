#pragma once

#include "shield/SecretText.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct pam_message;
struct pam_response;

namespace quvo {

// One device-owner check through PAM, run on a worker thread of its own. The PAM
// conversation runs on that thread and never touches the interface: it hands each message
// and question to the main loop and waits there for the answer. A wrong answer starts a
// new attempt (with a fresh PAM transaction, so no module reuses the wrong password);
// any other failure ends the check, and so does a refusal no answer was given for (a
// module that denies outright would otherwise be asked again without end). PAM transactions of the process run one at a time.
class PamSession : public std::enable_shared_from_this<PamSession> {
 public:
  // Every event is delivered on the main loop, and none after the session ended or was
  // cancelled.
  struct Events {
    // A text PAM shows the user (a fingerprint prompt, a warning); `error` for PAM's
    // error messages.
    std::function<void(const std::string& text, bool error)> message;
    // PAM asks: answer with answer(), or cancel(). `echo` is false for secrets.
    std::function<void(const std::string& prompt, bool echo)> ask;
    // The last answer was wrong; another attempt follows.
    std::function<void()> refused;
    // The check is over: true when the user proved to be `user`.
    std::function<void(bool ok)> finished;
  };

  // Starts checking `user` with the PAM service `service`.
  static std::shared_ptr<PamSession> start(std::string service, std::string user, Events events);
  ~PamSession();

  // The answer to the question being asked (main thread). Ignored when none is asked.
  void answer(SecretText secret);
  // Ends the session at once (main thread): no further events, and the question being
  // asked, if any, is refused to PAM. A module that waits on its own (a fingerprint
  // reader) ends in its own time; its result is ignored.
  void cancel();
  bool ended() const { return m_ended; }

  // The account of the real user id, never $USER; none when the system knows no name.
  static std::optional<std::string> currentUser();

 private:
  PamSession(std::string service, std::string user, Events events);
  void run();
  std::optional<SecretText> ask(const std::string& prompt, bool echo);
  static int converse(int count, const pam_message** messages, pam_response** replies, void* data);
  // Hands an event to the main loop.
  void post(std::function<void(PamSession&)> event);
  void finish(bool ok);

  const std::string m_service;
  const std::string m_user;
  Events m_events;  // main thread only
  bool m_ended = false;  // main thread only
  bool m_answered = false;  // worker thread only: the current attempt got an answer

  std::mutex m_lock;  // guards what follows
  std::condition_variable m_changed;
  bool m_cancelled = false;
  bool m_asking = false;
  std::optional<SecretText> m_answer;
};

}  // namespace quvo
