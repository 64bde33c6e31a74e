#include "shield/KeyWatch.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/XKBlib.h>
#include <gdk/gdkx.h>
#endif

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

bool GtkKeyWatch::Seen::first(int type, unsigned time, unsigned keycode, unsigned keyval) {
  if (time == GDK_CURRENT_TIME) return true;
  const Key key{type, time, keycode, keyval};
  for (const Key& k : m_keys) {
    if (k == key) return false;
  }
  m_keys[m_next] = key;
  m_next = (m_next + 1) % kKept;
  return true;
}

GtkKeyWatch::GtkKeyWatch()
    : m_hook([this](GtkWidget* widget, GdkEvent* event) {
        // A key event is offered to its toplevel first and then to the focused widget;
        // take the toplevel's copy only, so each key counts once.
        if (!gtk_widget_is_toplevel(widget)) return;
        if (event->type == GDK_FOCUS_CHANGE) {
          if (!event->focus_change.in) m_keyboardLost.emit();
          return;
        }
        if (event->type == GDK_MAP) {
          // A window of Quvo's coming up takes the keyboard (menus and tooltips do not).
          if (GTK_IS_WINDOW(widget) && gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_TOPLEVEL)
            m_keyboardLost.emit();
          return;
        }
        if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE) return;
        if (WidgetEventHook::isPrivate(widget)) return;
        const GdkEventKey& key = event->key;
        if (!m_seen.first(event->type, key.time, key.hardware_keycode, key.keyval)) return;
        if (auto translated = translate(event->type == GDK_KEY_PRESS, key.keyval, key.state, key.is_modifier))
          m_key.emit(*translated);
      }) {}

bool GtkKeyWatch::keyboardHere() const {
  // GDK takes the focus from a window the moment another client grabs the keyboard (the X
  // server tells it with a focus change in grab mode) and gives it back when the grab ends.
  GList* windows = gtk_window_list_toplevels();
  bool here = false;
  for (GList* item = windows; item && !here; item = item->next) {
    here = gtk_window_has_toplevel_focus(GTK_WINDOW(item->data));
  }
  g_list_free(windows);
  return here;
}

std::optional<unsigned> GtkKeyWatch::heldModifiers() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    // Asked of the server: the toolkit's own copy of the state is only as new as the
    // last event it read, and the release may still be waiting in the queue.
    XkbStateRec state{};
    if (XkbGetState(gdk_x11_display_get_xdisplay(display), XkbUseCoreKbd, &state) != Success) return std::nullopt;
    unsigned held = 0;
    // The keys held down, not a latched or locked modifier (Caps Lock, Num Lock).
    const unsigned mods = state.base_mods;
    if (mods & ShiftMask) held |= KeyEvent::shift;
    if (mods & ControlMask) held |= KeyEvent::control;
    if (mods & Mod1Mask) held |= KeyEvent::alt;
    if (mods & Mod4Mask) held |= KeyEvent::super;
    return held;
  }
#endif
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  if (!keymap) return std::nullopt;
  return fromGdk(gdk_keymap_get_modifier_state(keymap));
}

}  // namespace quvo
