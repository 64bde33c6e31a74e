#pragma once

#include <gtkmm.h>

#include <string>

namespace quvo {

class Preferences;
class ShieldHost;

// The panic key's shortcut: a button showing the stored shortcut that, once pressed,
// waits for a new one. While it waits the window's keys come to it first (Ctrl+Q is
// recorded, not quitting) and the old panic key is let go, so that pressing it reaches
// the recorder instead of covering the window. Escape, the button again, leaving the
// window or the pane end the wait with the settings as they were; either way the panic
// key is registered again from the settings.
//
// Under the button a note says why a key was refused, or that another program holds the
// stored shortcut.
class ShortcutRecorder : public Gtk::Box {
 public:
  ShortcutRecorder(Preferences& prefs, ShieldHost& host);
  ~ShortcutRecorder() override;

  void startRecording();
  void stopRecording();
  bool recording() const { return m_recording; }

  Gtk::Button& button() { return m_button; }
  // Empty and hidden when there is nothing to say.
  const Gtk::Label& note() const { return m_note; }

  // Texts follow the interface language again.
  void refresh();

 private:
  bool onKey(GdkEventKey* event);
  void onToplevelActive();
  void onPanicEnabled();
  void detach();
  // Keeps the repeats of the key just recorded from the window until it comes up: a held
  // Ctrl+Q must not quit once the recorder has stored it.
  void holdRepeats(Gtk::Window& window, guint16 hardwareKey);
  void endRepeats();

  Preferences& m_prefs;
  ShieldHost& m_host;
  bool m_recording = false;
  // Why the last key pressed while recording was refused (already translated).
  std::string m_refusal;
  Gtk::Window* m_window = nullptr;
  sigc::connection m_keyConnection;
  sigc::connection m_activeConnection;
  sigc::connection m_unmapConnection;
  sigc::connection m_repeatPress;
  sigc::connection m_repeatRelease;
  sigc::connection m_repeatFocus;
  Gtk::Button m_button;
  Gtk::Label m_note;
};

}  // namespace quvo
