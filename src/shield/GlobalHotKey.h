#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _GdkEventKey GdkEventKey;

namespace quvo {

// One system-wide keyboard shortcut: its action runs on the main loop each time the
// shortcut is pressed, whichever application is in front. Holding the keys runs it once;
// the key's repeats never run it again. Destroying the object gives the shortcut back and
// forgets the action.
//
// Shortcuts are stored as a Mac key code (KeyTable) and Mac modifier flags; on Linux the
// modifiers stand for ⌘ Ctrl, ⌥ Alt, ⇧ Shift and ⌃ Super, so the stored default
// (⌃⌥⌘E) is Ctrl+Alt+Super+E. Grabbing needs an X11 display: under Wayland no
// application may grab keys, and creation fails as it does when another application holds
// the combination. Main thread only, after GTK is initialised.
class GlobalHotKey {
 public:
  using Action = std::function<void()>;

  // The stored modifier flags.
  static constexpr std::uint64_t kShift = 0x20000;
  static constexpr std::uint64_t kControl = 0x40000;  // ⌃, Super on Linux
  static constexpr std::uint64_t kOption = 0x80000;   // ⌥, Alt
  static constexpr std::uint64_t kCommand = 0x100000;  // ⌘, Ctrl

  // Registers the shortcut. None when the key code is negative, does not fit in 32 bits,
  // names no key Quvo knows or makes a shortcut that can never work (unusable()), when there is no X11 display, when this process already holds
  // the combination, or when the X server refuses the grab (another application holds it).
  // Every call uses up one id, also when it fails.
  static std::unique_ptr<GlobalHotKey> create(std::int64_t keyCode, std::uint64_t modifiers, Action action);
  ~GlobalHotKey();

  // A key release seen by the process's watch on the root window (X server time).
  void released(unsigned xKeyCode, std::uint32_t time);
  GlobalHotKey(const GlobalHotKey&) = delete;
  GlobalHotKey& operator=(const GlobalHotKey&) = delete;

  std::uint32_t id() const { return m_id; }
  // The combination as grabbed ("<Control><Alt><Super>e").
  const std::string& accelerator() const { return m_accelerator; }

  // The Carbon modifier mask of the stored flags: ⌘ 0x100, ⇧ 0x200, ⌥ 0x800, ⌃ 0x1000;
  // other flags add nothing.
  static std::uint32_t carbonFlags(std::uint64_t modifiers);
  // The grab string for a stored shortcut, none for a key the table lacks.
  static std::optional<std::string> acceleratorFor(std::int64_t keyCode, std::uint64_t modifiers);

  // Why a shortcut can never work as a global key, whoever holds it.
  enum class Unusable {
    none,
    unknownKey,     // a key the table lacks: it cannot be stored or grabbed
    consoleSwitch,  // Ctrl+Alt+F1…F12: the X server switches consoles before any client sees it
    stopsServer,    // Ctrl+Alt+BackSpace: the X server ends the session where that is on
  };
  static Unusable unusable(std::int64_t keyCode, std::uint64_t modifiers);

  // A shortcut as stored, or a key press as the shortcut recorder sees it.
  struct Shortcut {
    std::int64_t keyCode = -1;  // -1: a key the table lacks
    std::uint64_t modifiers = 0;
    // The characters the key types without modifiers; none when it types nothing at all.
    std::optional<std::string> characters;
  };
  // The display text of a shortcut: "Ctrl+Alt+Super+E", "Shift+Ctrl+F5", "Alt+Space".
  // Modifiers in the order GTK's shortcut labels give them (Shift, Ctrl, Alt, Super), then
  // the key's name, else its characters in upper case, else "?" when it types nothing.
  static std::string describe(const Shortcut& press);
  // The shortcut a GDK key press makes, in the stored terms.
  static Shortcut shortcut(const GdkEventKey& event);

 private:
  GlobalHotKey(std::uint32_t id, std::string accelerator, unsigned xKeyCode);
  static void onPressed(const char* keystring, void* data);

  std::uint32_t m_id;
  std::string m_accelerator;
  unsigned m_xKeyCode;  // the X key code the grab is on
  bool m_down = false;  // pressed and not yet released
  std::uint32_t m_lastPress = 0;    // X server time
  std::uint32_t m_lastRelease = 0;  // X server time
};

}  // namespace quvo
