#pragma once

#include "shield/WidgetEventHook.h"

#include <sigc++/sigc++.h>

#include <cstddef>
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
  using SignalKeyboardLost = sigc::signal<void()>;

  virtual ~KeyWatch() = default;
  // Each key event once, as it happens.
  SignalKey& signalKey() { return m_key; }
  // One of Quvo's windows lost the keyboard, or a window of Quvo's opened and takes it: the
  // release of a key held now may go elsewhere and never be seen here.
  SignalKeyboardLost& signalKeyboardLost() { return m_keyboardLost; }
  // The modifier keys the keyboard holds down now, a set of KeyEvent::Modifier bits,
  // whichever window has the focus; none when the device cannot be asked.
  virtual std::optional<unsigned> heldModifiers() const { return std::nullopt; }
  // Whether one of Quvo's windows has the keyboard now. Not while another window has it,
  // nor while the desktop holds it (its window switcher, one of its shortcuts): keys then go
  // to the desktop and Quvo sees none of them, the release of a held key included.
  virtual bool keyboardHere() const { return true; }

 protected:
  SignalKey m_key;
  SignalKeyboardLost m_keyboardLost;
};

// The real watch: every key event GTK delivers to a toplevel window of this process.
//
// The web view hands a key press the page did not handle back to its window, through the
// toolkit again, after the page answered: a moment later, or after the key's release when
// the page was busy. That copy is the same event (same time, same key), seen a second time;
// the watch reports each event once.
class GtkKeyWatch final : public KeyWatch {
 public:
  GtkKeyWatch();
  std::optional<unsigned> heldModifiers() const override;
  bool keyboardHere() const override;

  // What a GDK key event means for the watch; none for events it ignores (key releases
  // other than modifiers). `state` is GDK's modifier state before the event.
  static std::optional<KeyEvent> translate(bool press, unsigned keyval, unsigned state, bool isModifier);

  // The events seen last, to know a copy handed back again. Events without a time (made
  // up in process) cannot be told apart and always count.
  class Seen {
   public:
    // True the first time an event is offered, false for a copy of one seen lately.
    bool first(int type, unsigned time, unsigned keycode, unsigned keyval);

   private:
    struct Key {
      int type = 0;
      unsigned time = 0, keycode = 0, keyval = 0;
      bool operator==(const Key&) const = default;
    };
    static constexpr std::size_t kKept = 32;
    Key m_keys[kKept]{};
    std::size_t m_next = 0;
  };

 private:
  Seen m_seen;
  WidgetEventHook m_hook;
};

}  // namespace quvo
