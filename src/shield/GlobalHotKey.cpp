#include "shield/GlobalHotKey.h"

#include "platform/Escaped.h"
#include "shield/KeyTable.h"

#include <gdk/gdk.h>
#include <glibmm/main.h>
#include <glibmm/ustring.h>
#include <keybinder.h>
#ifdef GDK_WINDOWING_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <limits>
#include <map>
#include <vector>

namespace quvo {

namespace {

// Process-wide, main thread only.
std::map<std::uint32_t, GlobalHotKey::Action>& actions() {
  static std::map<std::uint32_t, GlobalHotKey::Action> map;
  return map;
}
std::map<std::uint32_t, GlobalHotKey*>& instances() {
  static std::map<std::uint32_t, GlobalHotKey*> map;
  return map;
}
std::uint32_t g_nextID = 1;

// A press with no release for this long is a new press whose release went missing, not a
// repeat (repeats follow each other a few dozen milliseconds apart).
constexpr std::uint32_t kRepeatGapMs = 1000;

}  // namespace

std::uint32_t GlobalHotKey::carbonFlags(std::uint64_t modifiers) {
  std::uint32_t out = 0;
  if (modifiers & kCommand) out |= 0x100;
  if (modifiers & kShift) out |= 0x200;
  if (modifiers & kOption) out |= 0x800;
  if (modifiers & kControl) out |= 0x1000;
  return out;
}

std::optional<std::string> GlobalHotKey::acceleratorFor(std::int64_t keyCode, std::uint64_t modifiers) {
  const auto sym = KeyTable::keysym(keyCode);
  if (!sym) return std::nullopt;
  const char* name = gdk_keyval_name(*sym);
  if (!name) return std::nullopt;
  std::string out;
  if (modifiers & kCommand) out += "<Control>";
  if (modifiers & kOption) out += "<Alt>";
  if (modifiers & kShift) out += "<Shift>";
  if (modifiers & kControl) out += "<Super>";
  return out + name;
}

GlobalHotKey::Unusable GlobalHotKey::unusable(std::int64_t keyCode, std::uint64_t modifiers) {
  const auto sym = KeyTable::keysym(keyCode);
  if (!sym) return Unusable::unknownKey;
  // The server's own Ctrl+Alt actions pick their level from Ctrl, Alt and Shift only, so
  // Super held as well does not save them; Shift does.
  const bool ctrlAlt = (modifiers & kCommand) && (modifiers & kOption) && !(modifiers & kShift);
  if (!ctrlAlt) return Unusable::none;
  if (*sym >= GDK_KEY_F1 && *sym <= GDK_KEY_F12) return Unusable::consoleSwitch;
  if (*sym == GDK_KEY_BackSpace) return Unusable::stopsServer;
  return Unusable::none;
}

std::string GlobalHotKey::describe(const Shortcut& press) {
  // In the order and with the names GTK's own shortcut labels use, so a shortcut reads the
  // same here as in the menus.
  std::vector<std::string> parts;
  if (press.modifiers & kShift) parts.emplace_back("Shift");
  if (press.modifiers & kCommand) parts.emplace_back("Ctrl");
  if (press.modifiers & kOption) parts.emplace_back("Alt");
  if (press.modifiers & kControl) parts.emplace_back("Super");
  if (auto name = KeyTable::name(press.keyCode)) {
    parts.push_back(*name);
  } else if (!press.characters) {
    parts.emplace_back("?");
  } else if (!g_utf8_validate(press.characters->data(), static_cast<gssize>(press.characters->size()), nullptr)) {
    parts.emplace_back("?");
  } else if (!press.characters->empty()) {
    parts.push_back(Glib::ustring(*press.characters).uppercase().raw());
  }
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += "+";
    out += part;
  }
  return out;
}

GlobalHotKey::Shortcut GlobalHotKey::shortcut(const GdkEventKey& event) {
  Shortcut press;
  if (event.state & GDK_CONTROL_MASK) press.modifiers |= kCommand;
  if (event.state & GDK_MOD1_MASK) press.modifiers |= kOption;
  if (event.state & GDK_SHIFT_MASK) press.modifiers |= kShift;
  if (event.state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) press.modifiers |= kControl;
  // The key itself, whatever the modifiers and whichever layout is in use: what it types
  // at the first level of the first layout.
  guint keyval = event.keyval;
  GdkDisplay* display = event.window ? gdk_window_get_display(event.window) : gdk_display_get_default();
  GdkKeymap* keymap = display ? gdk_keymap_get_for_display(display) : nullptr;
  guint plain = 0;
  if (keymap && gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode, GdkModifierType(0), 0, &plain,
                                                    nullptr, nullptr, nullptr))
    keyval = plain;
  press.keyCode = KeyTable::keyCode(keyval).value_or(-1);
  const gunichar c = gdk_keyval_to_unicode(keyval);
  if (c != 0 && g_unichar_isprint(c)) press.characters = Glib::ustring(1, c).raw();
  return press;
}

namespace {

#ifdef GDK_WINDOWING_X11
// Key releases of the grabbed keys come to the root window while the grab is active.
GdkFilterReturn watchReleases(GdkXEvent* xevent, GdkEvent*, gpointer) try {
  const auto* event = static_cast<XEvent*>(xevent);
  if (event->type == KeyRelease) {
    for (auto& [id, key] : instances()) key->released(event->xkey.keycode, static_cast<std::uint32_t>(event->xkey.time));
  }
  return GDK_FILTER_CONTINUE;
} catch (...) {
  logEscaped("GlobalHotKey's release watch");
  return GDK_FILTER_CONTINUE;
}
#endif

}  // namespace

void GlobalHotKey::released(unsigned xKeyCode, std::uint32_t time) {
  if (xKeyCode != m_xKeyCode) return;
  m_down = false;
  m_lastRelease = time;
}

std::unique_ptr<GlobalHotKey> GlobalHotKey::create(std::int64_t keyCode, std::uint64_t modifiers, Action action) {
  const std::uint32_t id = g_nextID++;
  if (g_nextID == 0) g_nextID = 1;
  if (keyCode < 0 || keyCode > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  if (unusable(keyCode, modifiers) != Unusable::none) return nullptr;
  const auto accelerator = acceleratorFor(keyCode, modifiers);
  if (!accelerator) return nullptr;
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  // Grabbing the same combination twice would succeed at the X server and then both
  // registrations would end when either is released.
  for (auto& [other, key] : instances())
    if (key->m_accelerator == *accelerator) return nullptr;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  static const bool ready = [x] {
    keybinder_init();
    // A held key then repeats as presses without releases in between, which tells a
    // repeat from a new press.
    XkbSetDetectableAutoRepeat(x, True, nullptr);
    gdk_window_add_filter(gdk_get_default_root_window(), watchReleases, nullptr);
    return true;
  }();
  (void)ready;
  const unsigned xKeyCode = XKeysymToKeycode(x, static_cast<KeySym>(*KeyTable::keysym(keyCode)));
  if (xKeyCode == 0) return nullptr;  // this keyboard has no such key
  if (!keybinder_bind(accelerator->c_str(), &GlobalHotKey::onPressed, GUINT_TO_POINTER(id))) return nullptr;
  std::unique_ptr<GlobalHotKey> key(new GlobalHotKey(id, *accelerator, xKeyCode));
  actions()[id] = std::move(action);
  instances()[id] = key.get();
  return key;
#else
  (void)action;
  return nullptr;
#endif
}

GlobalHotKey::GlobalHotKey(std::uint32_t id, std::string accelerator, unsigned xKeyCode)
    : m_id(id), m_accelerator(std::move(accelerator)), m_xKeyCode(xKeyCode) {}

GlobalHotKey::~GlobalHotKey() {
  keybinder_unbind(m_accelerator.c_str(), &GlobalHotKey::onPressed);
  actions().erase(m_id);
  instances().erase(m_id);
}

void GlobalHotKey::onPressed(const char*, void* data) try {
  const std::uint32_t id = GPOINTER_TO_UINT(data);
  auto found = instances().find(id);
  if (found == instances().end()) return;
  GlobalHotKey& key = *found->second;
  const std::uint32_t time = keybinder_get_current_event_time();
  const bool held = key.m_down && time - key.m_lastPress < kRepeatGapMs;
  // Without detectable repeats the server sends a release and a press with one time stamp.
  const bool pairedRepeat = time != 0 && time == key.m_lastRelease;
  key.m_down = true;
  key.m_lastPress = time;
  if (held || pairedRepeat) return;
  // The action runs on its own main-loop turn, never inside the X event handling, and
  // looks its key up again then: a key released meanwhile runs nothing.
  Glib::signal_idle().connect_once([id] {
    auto action = actions().find(id);
    if (action == actions().end() || !action->second) return;
    auto run = action->second;
    run();
  });
} catch (...) {
  logEscaped("GlobalHotKey::onPressed");
}

}  // namespace quvo
