#include "settings/ShortcutRecorder.h"

#include "model/L.h"
#include "model/Preferences.h"
#include "settings/ShieldHost.h"
#include "shield/GlobalHotKey.h"

namespace quvo {

namespace {

using Key = GlobalHotKey;

constexpr std::int64_t kEscape = 53;
// A global shortcut needs one of Ctrl, Alt or Super; Shift alone would take a plain
// letter from every other program.
constexpr std::uint64_t kNeeded = Key::kControl | Key::kOption | Key::kCommand;
constexpr std::uint64_t kStored = kNeeded | Key::kShift;

std::string refusal(Key::Unusable why) {
  switch (why) {
    case Key::Unusable::unknownKey:
      return L::t("Quvo can't use this key for the panic key. Choose another shortcut.");
    case Key::Unusable::consoleSwitch:
      return L::t("Ctrl+Alt+F1 to F12 switch consoles before any program sees them. Choose another shortcut.");
    case Key::Unusable::stopsServer:
      return L::t("Ctrl+Alt+BackSpace can end the whole session, so no program may use it. Choose another shortcut.");
    case Key::Unusable::none:
      break;
  }
  return {};
}

}  // namespace

ShortcutRecorder::ShortcutRecorder(Preferences& prefs, ShieldHost& host)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), m_prefs(prefs), m_host(host) {
  m_button.set_size_request(120, -1);
  m_button.set_halign(Gtk::ALIGN_END);
  m_button.signal_clicked().connect([this] {
    if (m_recording) {
      stopRecording();
    } else {
      startRecording();
    }
  });
  m_note.get_style_context()->add_class("dim-label");
  m_note.set_line_wrap(true);
  m_note.set_max_width_chars(40);
  m_note.set_xalign(1);
  m_note.set_no_show_all(true);
  pack_start(m_button, Gtk::PACK_SHRINK);
  pack_start(m_note, Gtk::PACK_SHRINK);

  m_prefs.panicDisplay.signalChanged().connect(sigc::mem_fun(*this, &ShortcutRecorder::refresh));
  m_prefs.panicEnabled.signalChanged().connect(sigc::mem_fun(*this, &ShortcutRecorder::onPanicEnabled));
  m_host.signalPanicKey().connect(sigc::mem_fun(*this, &ShortcutRecorder::refresh));
  // Leaving the pane (another tab, the window closed) ends the wait.
  m_unmapConnection = signal_unmap().connect(sigc::mem_fun(*this, &ShortcutRecorder::stopRecording));
  refresh();
}

ShortcutRecorder::~ShortcutRecorder() {
  // The window may outlive the recorder; its key handler must not, nor may the unmapping
  // that comes with taking the widget apart reach a half-destroyed recorder.
  m_unmapConnection.disconnect();
  detach();
  endRepeats();
  // Nothing is asked of the host here: the pane goes only with the program, when the
  // application controller that registers the panic key may be gone already.
}

void ShortcutRecorder::startRecording() {
  if (m_recording) return;
  endRepeats();
  m_recording = true;
  m_refusal.clear();
  m_host.suspendPanicKey();
  m_window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (m_window) {
    // Before the window's own handler, which runs the accelerators, mnemonics and menus.
    m_keyConnection = m_window->signal_key_press_event().connect(sigc::mem_fun(*this, &ShortcutRecorder::onKey), false);
    m_activeConnection =
        m_window->property_is_active().signal_changed().connect(sigc::mem_fun(*this, &ShortcutRecorder::onToplevelActive));
  }
  refresh();
}

void ShortcutRecorder::stopRecording() {
  detach();
  if (!m_recording) return;
  m_recording = false;
  m_refusal.clear();
  // The stored shortcut, new or old; a taken one leaves the panic key off and says so.
  m_host.resumePanicKey();
  refresh();
}

void ShortcutRecorder::detach() {
  m_keyConnection.disconnect();
  m_activeConnection.disconnect();
  m_window = nullptr;
}

void ShortcutRecorder::onPanicEnabled() {
  // Switched off meanwhile: the button goes grey, so the wait ends here.
  if (m_recording && !m_prefs.panicEnabled()) {
    stopRecording();
  } else {
    refresh();
  }
}

void ShortcutRecorder::onToplevelActive() {
  if (m_window && !m_window->property_is_active().get_value()) stopRecording();
}

bool ShortcutRecorder::onKey(GdkEventKey* event) {
  if (!m_recording) return false;
  // Ctrl, Alt and the others arrive as keys of their own before the key they go with.
  if (event->is_modifier) return true;
  const Key::Shortcut press = Key::shortcut(*event);
  if (press.keyCode == kEscape) {
    stopRecording();
    return true;
  }
  if (!(press.modifiers & kNeeded)) {
    GdkDisplay* display = event->window ? gdk_window_get_display(event->window) : gdk_display_get_default();
    if (display) gdk_display_beep(display);
    return true;
  }
  const Key::Unusable why = Key::unusable(press.keyCode, press.modifiers);
  if (why != Key::Unusable::none) {
    m_refusal = refusal(why);
    refresh();
    return true;
  }
  m_prefs.panicKeyCode = press.keyCode;
  m_prefs.panicModifiers = press.modifiers & kStored;
  m_prefs.panicDisplay = Key::describe(press);
  Gtk::Window* window = m_window;
  stopRecording();
  if (window) holdRepeats(*window, event->hardware_keycode);
  return true;
}

void ShortcutRecorder::holdRepeats(Gtk::Window& window, guint16 hardwareKey) {
  endRepeats();
  // A press of the same key with no release in between is a repeat; its release, another
  // key or the focus going elsewhere ends the hold, so no key is kept from the window for
  // longer than it is held.
  m_repeatPress = window.signal_key_press_event().connect(
      [this, hardwareKey](GdkEventKey* event) {
        if (event->hardware_keycode == hardwareKey) return true;
        if (!event->is_modifier) endRepeats();
        return false;
      },
      false);
  m_repeatRelease = window.signal_key_release_event().connect(
      [this, hardwareKey](GdkEventKey* event) {
        if (event->hardware_keycode == hardwareKey) endRepeats();
        return false;
      },
      false);
  m_repeatFocus = window.property_is_active().signal_changed().connect([this] { endRepeats(); });
}

void ShortcutRecorder::endRepeats() {
  m_repeatPress.disconnect();
  m_repeatRelease.disconnect();
  m_repeatFocus.disconnect();
}

void ShortcutRecorder::refresh() {
  const std::string title = m_recording ? L::t("Type a shortcut…") : m_prefs.panicDisplay();
  if (m_button.get_label() != title) {
    m_button.set_label(title);
    if (auto* label = dynamic_cast<Gtk::Label*>(m_button.get_child())) {
      Pango::AttrList bold;
      auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_SEMIBOLD);
      bold.insert(weight);
      label->set_attributes(bold);
    }
  }
  std::string note;
  if (m_recording) {
    note = m_refusal;
  } else if (m_host.panicKeyTaken()) {
    note = L::fill(L::t("{} is held by another program, so the panic key is off until you choose another shortcut."),
                   {m_prefs.panicDisplay()});
  }
  m_note.set_text(note);
  m_note.set_visible(!note.empty());
}

}  // namespace quvo
