#pragma once

#include "model/Observable.h"
#include "platform/Clock.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quvo {

class Preferences;

// Why the soft cover is up, in order of precedence.
enum class SoftReason { manual, idle, inactive, mouseAway };
using SoftReasons = std::set<SoftReason>;
std::string_view toString(SoftReason reason);

// How far a page has loaded.
struct LoadState {
  enum class Kind { offline, loading, ready };
  Kind kind = Kind::loading;
  std::string message;  // the failure's description, for `offline` only

  static LoadState offline(std::string message) { return {Kind::offline, std::move(message)}; }
  static LoadState loading() { return {Kind::loading, {}}; }
  static LoadState ready() { return {Kind::ready, {}}; }
  bool operator==(const LoadState& other) const {
    return kind == other.kind && (kind != Kind::offline || message == other.message);
  }
};

// What covers the chats.
struct Cover {
  enum class Kind { soft, offline, none, panic, locked, dnd, loading };
  Kind kind = Kind::none;
  SoftReason reason = SoftReason::manual;  // for `soft` only
  std::string message;                     // for `offline` only

  static Cover soft(SoftReason r) { return {Kind::soft, r, {}}; }
  static Cover offline(std::string m) { return {Kind::offline, SoftReason::manual, std::move(m)}; }
  static Cover of(Kind k) { return {k, SoftReason::manual, {}}; }
  bool operator==(const Cover& other) const {
    if (kind != other.kind) return false;
    if (kind == Kind::soft) return reason == other.reason;
    if (kind == Kind::offline) return message == other.message;
    return true;
  }
};

// A short notice over the window.
// Whether a cover of this kind puts something over the chats that the user sees and can
// lift: the soft cover, panic and the lock (not Do Not Disturb, loading or offline).
bool coverHidesContent(Cover::Kind kind);

struct Toast {
  std::string id;  // a UUID, fixed at creation
  std::string text;
  std::string symbol;  // icon name shown before the text
  std::optional<std::string> fileURL;  // a file the notice offers to reveal
  // What the notice says while a cover is up, when its text names a chat, a person or a
  // place (already translated).
  std::optional<std::string> coverText;

  // The text to show: under a cover, nothing of a chat. A notice of a saved file names where
  // it went (a folder named after the chat, the chat's PDF), so without its own cover text
  // it says only that something was saved.
  std::string shownText(bool covered) const;
  // Whether the notice offers its file now: never under a cover, where revealing the file
  // would open a window outside it.
  bool offersFile(bool covered) const { return fileURL.has_value() && !covered; }

  bool operator==(const Toast&) const = default;
};

// The run state: everything that changes while Quvo runs and is never stored. Every
// field announces each assignment before the new value is visible, also an equal one.
class AppState : public Observable {
 public:
  static constexpr double kToastSeconds = 4.5;

  AppState(const Preferences& preferences, Clock& clock);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  static AppState& shared();

 private:
  sigc::slot<void()> announcer() { return sigc::mem_fun(*this, &AppState::willChange); }

 public:
  Published<bool> locked{announcer(), false};
  Published<bool> panic{announcer(), false};
  Published<SoftReasons> softReasons{announcer(), {}};
  Published<LoadState> load{announcer(), LoadState::loading()};
  Published<int> unread{announcer(), 0};  // negative: unread without a count
  Published<std::map<std::string, int>> unreadByAccount{announcer(), {}};
  Published<bool> peeking{announcer(), false};
  Published<bool> clear{announcer(), false};
  Published<std::optional<Toast>> toast{announcer(), std::nullopt};
  Published<bool> dnd{announcer(), false};
  Published<bool> hiddenChatsRevealed{announcer(), false};
  Published<bool> railEyeShown{announcer(), true};
  // The page reads right to left (its rail is then at the window's right edge).
  Published<bool> pageRightToLeft{announcer(), false};

  // The cover shown over the chats: lock, panic, Do Not Disturb, the soft cover by
  // precedence, then the page's load state.
  Cover cover() const;
  // Locked, or in panic: the commands that show or change the chats are unavailable.
  bool blocked() const { return locked() || panic(); }
  // Whether the cover shown now hides the chats' content (see `coverHidesContent`).
  bool coverHidesContent() const { return quvo::coverHidesContent(cover().kind); }
  // Something covers the chats on purpose: the lock, panic, Do Not Disturb, or the soft
  // cover for any reason, whichever of them shows. Nothing Quvo shows outside its window
  // (notifications) may then name a chat or quote a message: the Notifications pane
  // promises it for every cover, not only the lock.
  bool covered() const { return locked() || panic() || dnd() || !softReasons().empty(); }
  // Whether the page blurs: the privacy switch is on and the user has not lifted it.
  bool blurring() const;

  // Adds a reason for the soft cover; announces nothing when it is already there.
  void addSoft(SoftReason reason);
  // Drops the soft-cover reasons (keeping `inactive` when asked); announces nothing when
  // that changes nothing.
  void clearSoft(bool keepInactive);
  // Shows a notice for 4.5 s, replacing the one that is up. `coverText` is what it says
  // instead while a cover is up (see Toast::shownText).
  void showToast(std::string text, std::string symbol, std::optional<std::string> fileURL = std::nullopt,
                 std::optional<std::string> coverText = std::nullopt);
  // Runs `work` now when nothing covers the chats (`covered()`), else once the last cover has
  // gone, in the order asked. What finishes late and would put a window outside Quvo (a
  // folder, a file manager) waits here: it must not show what the cover hides.
  void whenUncovered(std::function<void()> work);
  // How many pieces of work wait for the cover to lift.
  std::size_t heldUntilUncovered() const { return m_held.size(); }

 private:
  void coverMayHaveLifted();

  const Preferences& m_preferences;
  Clock& m_clock;
  // Lets pending toast expiries find out that this state is gone.
  std::shared_ptr<AppState*> m_self = std::make_shared<AppState*>(this);
  std::vector<std::function<void()>> m_held;
};

}  // namespace quvo
