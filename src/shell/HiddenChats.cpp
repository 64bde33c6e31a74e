/*
 * Keeps the list of hidden chat fingerprints and the temporary reveal of those chats. Commands and
 * direct calls lead here: hiding takes effect at once and ends a running reveal, while unhiding
 * and revealing wait for authentication to succeed. The list lives in the preferences and the
 * revealed flag in the app state; this class holds the timer that ends a reveal. Callbacks that
 * arrive later check a lifetime token before they touch the object.
 */
#include "shell/HiddenChats.h"

#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "shell/Pages.h"
#include "shield/Auth.h"
#include "web/PrivacyEngine.h"
#include "web/WebController.h"

#include <algorithm>

namespace quvo {

HiddenChats::HiddenChats(Preferences& prefs, AppState& state, Clock& clock, Auth::Gate& auth, Pages& pages,
                         CommandTable& commands)
    : m_prefs(prefs), m_state(state), m_clock(clock), m_auth(auth), m_pages(pages) {
  // Shared condition for commands that need no more than an unblocked app; the others build their
  // own check.
  auto unlessBlocked = [this](const CommandArgs&) { return CommandCheck{!m_state.blocked(), {}, {}}; };
  m_registrations.push_back(commands.add(
      Command::toggleHiddenChats, [this](const CommandArgs&) { toggle(); },
      [this](const CommandArgs&) {
        CommandCheck check;
        check.title = L::t(m_state.hiddenChatsRevealed() ? "Hide Hidden Chats Again" : "Show Hidden Chats…");
        // With an empty list there is nothing to reveal, so the item is disabled even when the app
        // isn't blocked.
        check.enabled = !m_state.blocked() && !m_prefs.hiddenChatHashes().empty();
        return check;
      }));
  m_registrations.push_back(commands.add(Command::revealHiddenChats, [this](const CommandArgs&) { reveal(); },
                                         unlessBlocked));
  m_registrations.push_back(commands.add(Command::rehideHiddenChats, [this](const CommandArgs&) { rehide(); }));
  // The open chat is in the web client, which Do Not Disturb has left.
  m_registrations.push_back(commands.add(
      Command::hideThisChat, [this](const CommandArgs&) { hideThisChat(); },
      [this](const CommandArgs&) { return CommandCheck{!m_state.blocked() && !m_state.dnd(), {}, {}}; }));
}

void HiddenChats::store(std::vector<std::string> hashes) { m_prefs.hiddenChatHashes = std::move(hashes); }

// Works on a fresh copy of the stored list and writes it back whole; a fingerprint that isn't
// listed leaves the contents as they were.
void HiddenChats::remove(const std::string& fingerprint) {
  auto hashes = m_prefs.hiddenChatHashes();
  std::erase(hashes, fingerprint);
  store(std::move(hashes));
}

void HiddenChats::hideThisChat() {
  Lifetime::Token alive = m_lifetime.token();
  // The open chat is reported through a callback, so the list is read inside it and not before the
  // question is asked.
  m_pages.active().engine().currentChat([this, alive](std::optional<PrivacyEngine::CurrentChat> chat) {
    if (alive.expired()) return;
    if (!chat || chat->fingerprint.empty()) {
      m_state.showToast(L::t("Open the chat you want to hide first"), "eye.slash");
      return;
    }
    const auto& hashes = m_prefs.hiddenChatHashes();
    if (std::find(hashes.begin(), hashes.end(), chat->fingerprint) != hashes.end()) {
      // On a chat that is already hidden the same command works the other way and offers to unhide
      // it.
      unhideAfterPassword(chat->fingerprint, true);
      return;
    }
    auto more = hashes;
    more.push_back(chat->fingerprint);
    store(std::move(more));
    // Ends a running reveal, so the newly hidden chat isn't left showing with the others.
    rehide();
    m_state.showToast(L::t("Chat hidden — Chat Tools › Show Hidden Chats to see it"), "lock.fill");
  });
}

void HiddenChats::hideFromMenu(const std::string& fingerprint, bool unhide) {
  if (m_state.blocked() || fingerprint.empty()) return;
  if (unhide) {
    unhideAfterPassword(fingerprint, false);
    return;
  }
  auto hashes = m_prefs.hiddenChatHashes();
  // The check keeps a fingerprint from being listed twice; the reveal ends below in either case.
  if (std::find(hashes.begin(), hashes.end(), fingerprint) == hashes.end()) {
    hashes.push_back(fingerprint);
    store(std::move(hashes));
  }
  rehide();
}

void HiddenChats::unhideRow(const std::string& fingerprint) {
  if (m_state.blocked()) return;
  unhideAfterPassword(fingerprint, false);
}

void HiddenChats::unhideAfterPassword(const std::string& fingerprint, bool announce) {
  const auto& hashes = m_prefs.hiddenChatHashes();
  // A chat that isn't listed returns here, before any prompt.
  if (std::find(hashes.begin(), hashes.end(), fingerprint) == hashes.end()) return;
  // Whoever can reach the chat while it is open or shown is not yet its owner: a hidden
  // chat comes back into the list only for the password, as the hidden chats do.
  Lifetime::Token alive = m_lifetime.token();
  // The fingerprint is captured by value, because the caller's string may be gone when the answer
  // comes. A refusal changes nothing and shows no message.
  m_auth.authenticate(m_clock, "unhide this chat", [this, alive, fingerprint, announce](bool ok) {
    if (alive.expired() || !ok) return;
    // Reads the list again instead of using the one from before the prompt, so changes made
    // meanwhile are kept.
    remove(fingerprint);
    if (announce) m_state.showToast(L::t("Chat is no longer hidden"), "eye");
  });
}

void HiddenChats::reveal() {
  Lifetime::Token alive = m_lifetime.token();
  m_auth.authenticate(m_clock, "show your hidden chats", [this, alive](bool ok) {
    if (alive.expired() || !ok) return;
    // Set only after authentication succeeds; the timer below or rehide() clears it again.
    m_state.hiddenChatsRevealed = true;
    // A reveal while revealed starts the five minutes again.
    m_rehide = m_clock.after(kRevealSeconds, [this] { m_state.hiddenChatsRevealed = false; });
  });
}

void HiddenChats::rehide() {
  // Cancelled first, so that an old timer can't cut short a later reveal.
  m_rehide.cancel();
  if (m_state.hiddenChatsRevealed()) m_state.hiddenChatsRevealed = false;
}

// The two directions differ: hiding again is immediate, showing has to pass authentication.
void HiddenChats::toggle() {
  if (m_state.hiddenChatsRevealed()) {
    rehide();
  } else {
    reveal();
  }
}

}  // namespace quvo
