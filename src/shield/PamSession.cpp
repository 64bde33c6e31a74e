/*
 * Checks a user through PAM on a detached worker thread while the main thread keeps the interface
 * running. run() makes the attempts, PAM calls back into converse(), and a question blocks in
 * ask() until answer() or cancel() wakes it from the main thread. Events go the other way through
 * post(), which drops them once m_ended is set. m_lock guards the question and its answer; m_ended
 * and m_events do without it because they stay on the main thread.
 */
#include "shield/PamSession.h"

#include "platform/Escaped.h"
#include "platform/MainContext.h"

#include <glib.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace quvo {

namespace {

// One mutex for the whole process. run() holds it through all attempts of a session, so a second
// session waits until the first one's thread is done.
std::mutex& transactionLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::optional<std::string> PamSession::currentUser() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // From the fallback of 16384 bytes, six doublings reach 1048576, the last size tried. If that is
  // still too small, found stays null and there is no name.
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (!found || !found->pw_name || !*found->pw_name) return std::nullopt;
  return std::string(found->pw_name);
}

PamSession::PamSession(std::string service, std::string user, Events events)
    : m_service(std::move(service)), m_user(std::move(user)), m_events(std::move(events)) {}

PamSession::~PamSession() = default;

std::shared_ptr<PamSession> PamSession::start(std::string service, std::string user, Events events) {
  // The constructor is private, which rules out make_shared. A shared_ptr must own the session
  // before the thread starts, because post() calls shared_from_this().
  std::shared_ptr<PamSession> session(new PamSession(std::move(service), std::move(user), std::move(events)));
  // The thread holds the session, not the other way round: it may outlive every other
  // owner while a module finishes, and then only ends its own work.
  std::thread([session] { session->run(); }).detach();
  return session;
}

void PamSession::post(std::function<void(PamSession&)> event) {
  // The session travels with the event.
  MainContext::post(
      [session = shared_from_this(), event = std::move(event)] {
        // Checked when the event runs, not when it is posted, so an event queued before cancel()
        // is dropped too.
        if (!session->m_ended) event(*session);
      },
      "PamSession's event");
}

void PamSession::finish(bool ok) {
  if (m_ended) return;
  m_ended = true;
  // Moved out first, since clearing m_events would destroy the callback before it is called.
  auto finished = std::move(m_events.finished);
  // Whatever the callbacks hold is let go here, on the main thread.
  m_events = {};
  if (finished) finished(ok);
}

void PamSession::answer(SecretText secret) {
  std::lock_guard<std::mutex> hold(m_lock);
  // An answer that comes while no question is open is dropped, so it cannot serve a later one.
  if (!m_asking || m_cancelled) return;
  m_answer = std::move(secret);
  m_changed.notify_all();
}

void PamSession::cancel() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_cancelled = true;
    m_answer.reset();
    m_changed.notify_all();
  }
  m_ended = true;
  m_events = {};
}

std::optional<SecretText> PamSession::ask(const std::string& prompt, bool echo) {
  std::unique_lock<std::mutex> hold(m_lock);
  if (m_cancelled) return std::nullopt;
  m_answer.reset();
  m_asking = true;
  post([prompt, echo](PamSession& s) {
    if (s.m_events.ask) s.m_events.ask(prompt, echo);
  });
  // The lock is held from before m_asking is set until this wait releases it, so an answer or a
  // cancel cannot slip in unnoticed between the two.
  m_changed.wait(hold, [this] { return m_cancelled || m_answer.has_value(); });
  m_asking = false;
  if (m_cancelled) return std::nullopt;
  std::optional<SecretText> out = std::move(m_answer);
  // A moved-from optional still counts as holding a value, so it has to be reset.
  m_answer.reset();
  m_answered = true;
  return out;
}

int PamSession::converse(int count, const pam_message** messages, pam_response** replies, void* data) try {
  auto* self = static_cast<PamSession*>(data);
  if (count <= 0 || count > PAM_MAX_NUM_MSG || !messages || !replies) return PAM_CONV_ERR;
  // Zeroed, so fail() can tell which entries hold a string. For an info text followed by a
  // password prompt, out[0].resp stays null and out[1].resp gets the answer.
  auto* out = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (!out) return PAM_BUF_ERR;
  // Wipes and frees the answers copied so far; *replies is left untouched on this path.
  auto fail = [&](int code) {
    for (int i = 0; i < count; ++i) {
      if (out[i].resp) {
        explicit_bzero(out[i].resp, std::strlen(out[i].resp));
        std::free(out[i].resp);
      }
    }
    std::free(out);
    return code;
  };
  for (int i = 0; i < count; ++i) {
    const pam_message* message = messages[i];
    const std::string text = message && message->msg ? message->msg : "";
    switch (message ? message->msg_style : -1) {
      case PAM_PROMPT_ECHO_OFF:
      case PAM_PROMPT_ECHO_ON: {
        std::optional<SecretText> answer = self->ask(text, message->msg_style == PAM_PROMPT_ECHO_ON);
        if (!answer) return fail(PAM_CONV_ERR);
        // PAM takes this copy and frees it; the answer itself is wiped as it goes.
        out[i].resp = strdup(answer->c_str());
        if (!out[i].resp) return fail(PAM_BUF_ERR);
        break;
      }
      case PAM_TEXT_INFO:
      case PAM_ERROR_MSG: {
        const bool error = message->msg_style == PAM_ERROR_MSG;
        self->post([text, error](PamSession& s) {
          if (s.m_events.message) s.m_events.message(text, error);
        });
        break;
      }
      default:
        return fail(PAM_CONV_ERR);
    }
  }
  *replies = out;
  return PAM_SUCCESS;
} catch (...) {
  // Called by PAM on the worker thread, through C: nothing may escape. The answers made so
  // far leak rather than risk a second failure here.
  logEscaped("PamSession::converse");
  return PAM_CONV_ERR;
}

void PamSession::run() {
  std::lock_guard<std::mutex> one(transactionLock());
  auto cancelled = [this] {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_cancelled;
  };
  for (;;) {
    if (cancelled()) return;
    m_answered = false;
    pam_conv conversation{&PamSession::converse, this};
    pam_handle_t* handle = nullptr;
    int result = pam_start(m_service.c_str(), m_user.c_str(), &conversation, &handle);
    if (result == PAM_SUCCESS) {
      result = pam_authenticate(handle, 0);
      pam_end(handle, result);
    }
    // A result that arrives after cancel() is thrown away, success included.
    if (cancelled()) return;
    if (result == PAM_SUCCESS) {
      post([](PamSession& s) { s.finish(true); });
      return;
    }
    // Another round needs both PAM_AUTH_ERR and an answer given in this attempt. A wrong password
    // loops; a failed pam_start() or a denial without a question reports false.
    if (result != PAM_AUTH_ERR || !m_answered) {
      post([](PamSession& s) { s.finish(false); });
      return;
    }
    post([](PamSession& s) {
      if (s.m_events.refused) s.m_events.refused();
    });
  }
}

}  // namespace quvo
