#pragma once

// What a wait saw when it gave up: short descriptions of the state tests wait on, for the
// failure messages of test::waitFor.

#include "model/AppState.h"

#include <string>
#include <vector>

namespace quvo::test {

// Every toplevel window of this process: its title (or type), whether it is shown, and
// whether GTK takes it for the active window.
std::string focusSeen();
// Where the pointer is on the screen, and which shown toplevel windows of this process lie
// under it.
std::string pointerSeen();
// The file panels on screen, by their titles: without a desktop portal they are GTK's own
// dialogs, windows of this process.
std::vector<std::string> filePanelsShown();

// A cover as its kind and, for the soft cover, its reason: "soft (inactive)".
inline std::string coverName(const Cover& cover) {
  switch (cover.kind) {
    case Cover::Kind::soft:
      return "soft (" + std::string(toString(cover.reason)) + ")";
    case Cover::Kind::offline:
      return "offline (" + cover.message + ")";
    case Cover::Kind::none:
      return "none";
    case Cover::Kind::panic:
      return "panic";
    case Cover::Kind::locked:
      return "locked";
    case Cover::Kind::dnd:
      return "dnd";
    case Cover::Kind::loading:
      return "loading";
  }
  return "?";
}

// The cover and everything that decides it, then the focus and the pointer, which decide
// the soft cover's reasons.
inline std::string coverSeen(const AppState& state) {
  std::string soft;
  for (SoftReason reason : state.softReasons()) soft += (soft.empty() ? "" : ", ") + std::string(toString(reason));
  const LoadState load = state.load();
  const char* loadName = load.kind == LoadState::Kind::ready     ? "ready"
                         : load.kind == LoadState::Kind::loading ? "loading"
                                                                 : "offline";
  return "cover " + coverName(state.cover()) + " (locked " + (state.locked() ? "yes" : "no") + ", panic " +
         (state.panic() ? "yes" : "no") + ", dnd " + (state.dnd() ? "yes" : "no") + ", soft reasons {" + soft +
         "}, page " + loadName + "); " + focusSeen() + "; " + pointerSeen();
}

}  // namespace quvo::test
