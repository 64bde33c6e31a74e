#include "shield/KeyWatch.h"

#include <gtk/gtk.h>

#include <optional>

namespace quvo {

namespace {

unsigned fromGdk(unsigned state) {
  unsigned out = 0;
  if (state & GDK_SHIFT_MASK) out |= KeyEvent::shift;
  if (state & GDK_CONTROL_MASK) out |= KeyEvent::control;
  if (state & GDK_MOD1_MASK) out |= KeyEvent::alt;
  if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) out |= KeyEvent::super;
  return out;
}

// The modifier a modifier key itself stands for.
unsigned modifierOfKey(unsigned keyval) {
  switch (keyval) {
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
      return KeyEvent::shift;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
      return KeyEvent::control;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
      return KeyEvent::alt;
    case GDK_KEY_Super_L:
    case GDK_KEY_Super_R:
    case GDK_KEY_Hyper_L:
    case GDK_KEY_Hyper_R:
      return KeyEvent::super;
    default:
      return 0;
  }
}

}  // namespace

std::optional<KeyEvent> GtkKeyWatch::translate(bool press, unsigned keyval, unsigned state, bool isModifier) {
  const unsigned before = fromGdk(state);
  if (!isModifier) {
    if (!press) return std::nullopt;
    return KeyEvent{KeyEvent::Kind::keyDown, before};
  }
  // GDK reports the state before the key took effect; the watch reports what is held now.
  const unsigned bit = modifierOfKey(keyval);
  return KeyEvent{KeyEvent::Kind::modifiersChanged, press ? (before | bit) : (before & ~bit)};
}

GtkKeyWatch::GtkKeyWatch()
    : m_hook([this](GtkWidget* widget, GdkEvent* event) {
        if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE) return;
        // A key event is offered to its toplevel first and then to the focused widget;
        // take the toplevel's copy only, so each key counts once.
        if (!gtk_widget_is_toplevel(widget)) return;
        if (WidgetEventHook::isPrivate(widget)) return;
        const GdkEventKey& key = event->key;
        if (auto translated = translate(event->type == GDK_KEY_PRESS, key.keyval, key.state, key.is_modifier))
          m_key.emit(*translated);
      }) {}

}  // namespace quvo
