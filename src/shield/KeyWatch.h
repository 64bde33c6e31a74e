#pragma once

#include "shield/WidgetEventHook.h"

#include <sigc++/sigc++.h>

#include <memory>
#include <optional>

namespace quvo {

// A key press, or a change of the held modifier keys, seen in one of Quvo's windows.
struct KeyEvent {
  enum class Kind { keyDown, modifiersChanged };
  // The modifier keys by their Linux names; lock keys and AltGr are not among them.
  enum Modifier : unsigned { shift = 1u << 0, control = 1u << 1, alt = 1u << 2, super = 1u << 3 };

  Kind kind = Kind::keyDown;
  unsigned modifiers = 0;  // held after the event, a set of Modifier bits

  bool operator==(const KeyEvent&) const = default;
};

// The keys typed into Quvo's own windows (never another application's). Password entries
// are not watched.
class KeyWatch {
 public:
  using SignalKey = sigc::signal<void(const KeyEvent&)>;

  virtual ~KeyWatch() = default;
  SignalKey& signalKey() { return m_key; }

 protected:
  SignalKey m_key;
};

// The real watch: every key event GTK delivers to a toplevel window of this process.
class GtkKeyWatch final : public KeyWatch {
 public:
  GtkKeyWatch();

  // What a GDK key event means for the watch; none for events it ignores (key releases
  // other than modifiers). `state` is GDK's modifier state before the event.
  static std::optional<KeyEvent> translate(bool press, unsigned keyval, unsigned state, bool isModifier);

 private:
  WidgetEventHook m_hook;
};

}  // namespace quvo
