/*
 * Works out what covers the chats from separate flags, shows notices that expire, and holds back
 * work until the chats are uncovered. cover() picks the one cover to show, while covered() asks
 * whether a deliberate one is up; the load state counts only for the first. Changes to the lock,
 * panic, Do Not Disturb and the soft reasons lead to coverMayHaveLifted(), which runs what
 * whenUncovered() has stored.
 */
#include "model/AppState.h"

#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Uuid.h"

#include <utility>

namespace quvo {

std::string_view toString(SoftReason reason) {
  switch (reason) {
    case SoftReason::manual:
      return "manual";
    case SoftReason::idle:
      return "idle";
    case SoftReason::inactive:
      return "inactive";
    case SoftReason::mouseAway:
      return "mouseAway";
  }
  return "manual";
}

// The load state is not watched, because covered() does not depend on it: a page that finishes
// loading releases no held work.
AppState::AppState(const Preferences& preferences, Clock& clock) : m_preferences(preferences), m_clock(clock) {
  for (auto* signal : {&locked.signalChanged(), &panic.signalChanged(), &dnd.signalChanged()}) {
    signal->connect(sigc::mem_fun(*this, &AppState::coverMayHaveLifted));
  }
  softReasons.signalChanged().connect(sigc::mem_fun(*this, &AppState::coverMayHaveLifted));
}

AppState& AppState::shared() {
  static AppState state(Preferences::shared(), Clock::shared());
  return state;
}

// With dnd on and soft reasons {idle, mouseAway} this gives dnd; once dnd is off it gives soft
// with idle.
Cover AppState::cover() const {
  if (locked()) return Cover::of(Cover::Kind::locked);
  if (panic()) return Cover::of(Cover::Kind::panic);
  if (dnd()) return Cover::of(Cover::Kind::dnd);
  // The set is ordered by declaration, which is the order of precedence.
  if (!softReasons().empty()) return Cover::soft(*softReasons().begin());
  switch (load().kind) {
    case LoadState::Kind::loading:
      return Cover::of(Cover::Kind::loading);
    case LoadState::Kind::offline:
      return Cover::offline(load().message);
    case LoadState::Kind::ready:
      break;
  }
  return Cover::of(Cover::Kind::none);
}

bool coverHidesContent(Cover::Kind kind) {
  return kind == Cover::Kind::soft || kind == Cover::Kind::panic || kind == Cover::Kind::locked;
}

bool AppState::blurring() const { return m_preferences.privacyEnabled() && !clear(); }

void AppState::addSoft(SoftReason reason) {
  if (softReasons().count(reason)) return;
  auto set = softReasons();
  set.insert(reason);
  softReasons = std::move(set);
}

// With {idle, inactive} and keepInactive the target is {inactive}; with {inactive} alone it equals
// the current set, so nothing is assigned.
void AppState::clearSoft(bool keepInactive) {
  SoftReasons target;
  if (keepInactive && softReasons().count(SoftReason::inactive)) target.insert(SoftReason::inactive);
  if (softReasons() == target) return;
  softReasons = std::move(target);
}

std::string Toast::shownText(bool covered) const {
  if (!covered) return text;
  if (coverText) return *coverText;
  return fileURL ? L::t("Saved") : text;
}

void AppState::showToast(std::string text, std::string symbol, std::optional<std::string> fileURL,
                         std::optional<std::string> coverText) {
  Toast notice{Uuid::random(), std::move(text), std::move(symbol), std::move(fileURL), std::move(coverText)};
  // Copied before the notice is moved from, since the expiry compares it later.
  const std::string id = notice.id;
  toast = std::move(notice);
  // Never cancelled: a newer notice keeps its full time because this expiry finds
  // another id, and a notice somebody else cleared is left alone.
  std::weak_ptr<AppState*> self = m_self;
  m_clock
      .after(kToastSeconds,
             [self, id] {
               auto alive = self.lock();
               if (!alive) return;
               AppState& state = **alive;
               if (state.toast() && state.toast()->id == id) state.toast = std::nullopt;
             })
      .detach();
}

void AppState::whenUncovered(std::function<void()> work) {
  if (!work) return;
  if (!covered()) {
    work();
    return;
  }
  m_held.push_back(std::move(work));
}

void AppState::coverMayHaveLifted() {
  // One cover gone is not enough while another is up. With A, B and C held, an A that locks sends
  // B and C back into the emptied m_held, in that order.
  if (m_held.empty() || covered()) return;
  // Taken first, and each piece asked again: one of them may raise a cover, and what comes
  // after it then waits for that one.
  for (auto& work : std::exchange(m_held, {})) whenUncovered(std::move(work));
}

}  // namespace quvo
