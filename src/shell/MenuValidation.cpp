/*
 * Works out what a menu item shows and whether it may act, reading the run state, the settings and
 * the accounts. validate() starts from an enabled answer with no state or title, and the branch
 * matching the item's action string fills in what applies. An action that no branch names
 * therefore stays enabled, even while locked.
 */
#include "shell/MenuValidation.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/BlurCategory.h"
#include "model/L.h"
#include "model/Preferences.h"

#include <set>

namespace quvo::MenuValidation {

namespace {

using State = MenuCheck::State;

// With three numbers a fourth can still be added; with four the item is disabled.
constexpr std::size_t kMaxNumbers = 4;

State onOff(bool on) { return on ? State::on : State::off; }

bool coverShowsSomething(Cover::Kind kind) {
  return kind == Cover::Kind::soft || kind == Cover::Kind::panic || kind == Cover::Kind::locked;
}

}  // namespace

bool blocked(const AppState& state) { return state.locked() || state.panic(); }

MenuCheck validate(const MenuEntry& item, const AppState& state, const Preferences& prefs, const Accounts& accounts,
                   double now) {
  const bool isBlocked = blocked(state);
  const std::string& a = item.action;
  MenuCheck check;
  if (a.empty()) return check;

  if (a == "togglePrivacy") {
    check.state = onOff(state.blurring());
    check.enabled = !isBlocked;
  } else if (a == "applyPreset") {
    const auto active = prefs.activePreset();
    if (!active) {
      // While no preset is active, the mark goes to an item that carries no preset name, and items
      // that carry one are off.
      check.state = onOff(!item.represented.has_value());
    } else {
      check.state = onOff(item.represented && *item.represented == toString(*active));
    }
    check.enabled = !isBlocked;
  } else if (a == "toggleCategory") {
    // The tag is an index into kAllBlurCategories; a missing or out-of-range one leaves the state
    // unset.
    if (item.tag && *item.tag >= 0 && *item.tag < static_cast<int>(kAllBlurCategories.size())) {
      const BlurCategory category = kAllBlurCategories[static_cast<std::size_t>(*item.tag)];
      if (!prefs.categories().count(category)) {
        check.state = State::off;
      } else {
        check.state = state.blurring() ? State::on : State::mixed;
      }
    }
    check.enabled = !isBlocked;
  } else if (a == "toggleClear") {
    check.title = L::t(state.clear() ? "Blur Everything Again" : "Show Everything");
    check.enabled = !isBlocked && prefs.privacyEnabled();
  } else if (a == "toggleFloatingEye") {
    check.state = onOff(prefs.floatingEye());
  } else if (a == "toggleHover") {
    check.state = onOff(prefs.revealOnHover());
    check.enabled = !isBlocked;
  } else if (a == "toggleCaptureProtection") {
    check.state = onOff(prefs.hideFromCapture());
    check.enabled = !isBlocked;
  } else if (a == "toggleOnTop") {
    check.state = onOff(prefs.alwaysOnTop());
  } else if (a == "coverNow") {
    check.title = L::t(coverShowsSomething(state.cover().kind) ? "Reveal Content" : "Hide Content Now");
    // Panic does not disable this one, unlike the commands that test isBlocked: under a panic
    // cover the item reads "Reveal Content" and can be chosen.
    check.enabled = !state.locked();
  } else if (a == "lockNow") {
    check.title = L::t(prefs.lockEnabled() ? "Lock Quvo" : "Set Up App Lock…");
    check.enabled = !state.locked();
  } else if (a == "pauseNotifications") {
    // Tag 0 resumes, which makes sense only while a pause ends later than `now`. Other tags start
    // a pause and stay enabled even when locked. A missing tag counts as 0.
    check.enabled = item.tag.value_or(0) != 0 || prefs.notificationsPausedUntil() > now;
  } else if (a == "copyDiagnostics" || a == "eraseData" || a == "newChatWithNumber" || a == "scheduleMessage" ||
             a == "editQuickReplies") {
    check.enabled = !isBlocked;
  } else if (a == "insertQuickReply" || a == "hideThisChat") {
    check.enabled = !isBlocked && !state.dnd();
  } else if (a == "toggleHiddenChats") {
    check.title = L::t(state.hiddenChatsRevealed() ? "Hide Hidden Chats Again" : "Show Hidden Chats…");
    check.enabled = !isBlocked && !prefs.hiddenChatHashes().empty();
  } else if (a == "doNotDisturb") {
    const int tag = item.tag.value_or(0);
    if (tag == 0) check.state = State::off;
    // The same rule as for the pause: tag 0 turns off and needs a running period, while -1 (no
    // end) is nonzero and so stays enabled.
    check.enabled = tag != 0 || prefs.dndUntil() > now;
  } else if (a == "selectNumber") {
    check.state = onOff(item.represented && *item.represented == accounts.activeID());
    check.enabled = !isBlocked;
  } else if (a == "addNumber") {
    check.enabled = !isBlocked && accounts.all().size() < kMaxNumbers;
  } else if (a == "renameCurrentNumber" || a == "manageNumbers" || a == "reloadCurrentNumber" ||
             a == "startCurrentFresh") {
    check.enabled = !isBlocked;
  } else if (a == "removeCurrentNumber") {
    // The main number cannot be removed.
    check.enabled = !isBlocked && accounts.activeID() != Account::kMainID;
  }
  return check;
}

}  // namespace quvo::MenuValidation
