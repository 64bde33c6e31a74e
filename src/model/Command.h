#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quvo {

// Every command a menu, the menu-bar item, the floating eye, the page's rail, the toolbar
// or the quick controls can give. Each is registered once, by the component that owns it,
// in the command table; the name is the stored one (it names the menu actions, "app.copy").
#define QUVO_COMMANDS(X)                                          \
  /* Application and windows */                                   \
  X(showAbout, "showAbout")                                       \
  X(openSettings, "openSettings")                                 \
  X(showMainWindow, "showMainWindow")                             \
  X(hide, "hide")                                                 \
  X(terminate, "terminate")                                       \
  X(performMiniaturize, "performMiniaturize")                     \
  X(performZoom, "performZoom")                                   \
  X(toggleFullScreen, "toggleFullScreen")                         \
  X(arrangeInFront, "arrangeInFront")                             \
  X(openWhatsAppHelp, "openWhatsAppHelp")                         \
  X(copyDiagnostics, "copyDiagnostics")                           \
  X(eraseData, "eraseData")                                       \
  X(toggleQuickControls, "toggleQuickControls")                   \
  X(showChatTools, "showChatTools")                               \
  X(toggleLanguage, "toggleLanguage")                             \
  /* Editing, on whatever has the keyboard focus */               \
  X(undo, "undo")                                                 \
  X(redo, "redo")                                                 \
  X(cut, "cut")                                                   \
  X(copy, "copy")                                                 \
  X(paste, "paste")                                               \
  X(pasteAsPlainText, "pasteAsPlainText")                         \
  X(deleteSelection, "delete")                                    \
  X(selectAll, "selectAll")                                       \
  X(toggleContinuousSpellChecking, "toggleContinuousSpellChecking") \
  /* View and page */                                             \
  X(reloadPage, "reloadPage")                                     \
  X(actualSize, "actualSize")                                     \
  X(zoomIn, "zoomIn")                                             \
  X(zoomOut, "zoomOut")                                           \
  X(toggleOnTop, "toggleOnTop")                                   \
  X(toggleFloatingEye, "toggleFloatingEye")                       \
  /* Privacy */                                                   \
  X(togglePrivacy, "togglePrivacy")                               \
  X(toggleClear, "toggleClear")                                   \
  X(toggleOpenChat, "toggleOpenChat")                             \
  X(applyPreset, "applyPreset")                                   \
  X(toggleCategory, "toggleCategory")                             \
  X(toggleHover, "toggleHover")                                   \
  X(toggleCaptureProtection, "toggleCaptureProtection")           \
  X(coverNow, "coverNow")                                         \
  X(lockNow, "lockNow")                                           \
  /* Notifications and Do Not Disturb */                          \
  X(pauseNotifications, "pauseNotifications")                     \
  X(doNotDisturb, "doNotDisturb")                                 \
  X(popUpDoNotDisturb, "popUpDoNotDisturb")                       \
  /* Chats */                                                     \
  X(newChatWithNumber, "newChatWithNumber")                       \
  X(scheduleMessage, "scheduleMessage")                           \
  /* a reminder's chat, by the reminder's id in the variant */    \
  X(openScheduled, "openScheduled")                               \
  X(insertQuickReply, "insertQuickReply")                         \
  X(editQuickReplies, "editQuickReplies")                         \
  X(hideThisChat, "hideThisChat")                                 \
  X(toggleHiddenChats, "toggleHiddenChats")                       \
  X(revealHiddenChats, "revealHiddenChats")                       \
  X(rehideHiddenChats, "rehideHiddenChats")                       \
  /* Numbers: the "current" ones act on the shown number, the others on the one named */ \
  X(selectNumber, "selectNumber")                                 \
  X(addNumber, "addNumber")                                       \
  X(renameCurrentNumber, "renameCurrentNumber")                   \
  X(reloadCurrentNumber, "reloadCurrentNumber")                   \
  X(startCurrentFresh, "startCurrentFresh")                       \
  X(removeCurrentNumber, "removeCurrentNumber")                   \
  X(renameNumber, "renameNumber")                                 \
  X(reloadNumber, "reloadNumber")                                 \
  X(startFresh, "startFresh")                                     \
  X(removeNumber, "removeNumber")                                 \
  X(manageNumbers, "manageNumbers")

enum class Command {
  none,
#define QUVO_COMMAND_ENUM(name, text) name,
  QUVO_COMMANDS(QUVO_COMMAND_ENUM)
#undef QUVO_COMMAND_ENUM
};

// Every command but `none`, in declaration order.
inline constexpr Command kAllCommands[] = {
#define QUVO_COMMAND_LIST(name, text) Command::name,
    QUVO_COMMANDS(QUVO_COMMAND_LIST)
#undef QUVO_COMMAND_LIST
};

// The stored name; "" for `none`.
const char* toString(Command command);
std::optional<Command> commandFromString(std::string_view name);

}  // namespace quvo
