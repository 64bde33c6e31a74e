#pragma once

#include <optional>
#include <string>

namespace quvo {

// The application controller's operations that the settings interface, the toolbar views
// and the quick controls call. The application controller implements it and registers
// itself at launch; views do nothing while `shared()` is empty.
class AppCommands {
 public:
  virtual ~AppCommands() = default;

  static AppCommands* shared() { return s_shared; }
  static void setShared(AppCommands* commands) { s_shared = commands; }

  // Numbers.
  virtual void switchNumber(const std::string& id, bool announce) = 0;
  virtual void addNumber() = 0;
  virtual void renameNumber(const std::string& id) = 0;
  virtual void reloadNumber(const std::string& id) = 0;
  virtual void startFresh(const std::string& id) = 0;
  virtual void removeNumber(const std::string& id) = 0;
  virtual void manageNumbers() = 0;

  // Covering and locking: `coverNow` lifts a soft, panic or lock cover (through the
  // guardian) and otherwise covers the window by hand.
  virtual void coverNow() = 0;
  virtual void lockNow() = 0;

  // Windows and menus.
  virtual void openSettings() = 0;
  virtual void showChatTools() = 0;

  // Do Not Disturb: none turns it off; the largest value means ten years.
  virtual void setDND(std::optional<double> minutes) = 0;
  virtual void featureTick() = 0;

  // Hidden chats.
  virtual void revealHiddenChats() = 0;
  virtual void rehideHiddenChats() = 0;

  // General pane.
  virtual void copyDiagnostics() = 0;
  virtual void eraseData() = 0;

 private:
  static inline AppCommands* s_shared = nullptr;
};

}  // namespace quvo
