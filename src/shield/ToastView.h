#pragma once

#include "model/AppState.h"
#include "shield/CoverMotion.h"

#include <gtkmm/drawingarea.h>
#include <pangomm/layout.h>

#include <optional>
#include <vector>

namespace quvo {

class FileManager;

// The notice of `AppState::toast`: a floating capsule of a symbol, the text and, for a
// saved file, a "Show in Folder" link that shows the file in the file manager and takes
// the notice down at once. Under a cover it says nothing of a chat and offers no link, and
// the lock or panic takes it down.
//
// Each notice is its own capsule: a newer one rises in while the older one sinks away,
// both on a spring. The text is the caller's (already translated) and is set as plain
// text, as file and number names are.
class ToastView : public Gtk::DrawingArea {
 public:
  // Around the capsule, so its shadow and its rise have room.
  static constexpr int kMargin = 20;

  // "Show in Folder" reveals the file through `files`, which must outlive the view.
  ToastView(AppState& state, FileManager& files);
  ~ToastView() override;

  // The notice shown now (the one not on its way out).
  const std::optional<Toast>& shown() const { return m_shown; }
  bool animating() const { return m_tick != 0; }
  // Applies a pending change of the notice at once instead of on the next main-loop turn.
  void flush() {
    if (m_idle.connected()) sync();
  }
  // The text as laid out in the shown capsule (plain text: what the reader sees).
  std::string shownText() const;
  // Capsules on screen, the leaving ones included.
  std::size_t capsuleCount() const { return m_capsules.size(); }
  // Where the link of the shown notice is, in the view's coordinates; none without one.
  std::optional<Gdk::Rectangle> linkArea() const;
  // Where the shown notice's capsule is; none without a notice.
  std::optional<Gdk::Rectangle> capsuleArea() const;
  // Presses the link, as a click on it does.
  void activateLink();
  // Whether clicks are taken (a notice shows) or pass to what lies below.
  bool takesInput() const { return m_state.toast().has_value(); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  void on_realize() override;
  void on_unmap() override;

 private:
  struct Capsule {
    Toast toast;
    Glib::RefPtr<Pango::Layout> text;
    Glib::RefPtr<Pango::Layout> link;
    double width = 0;
    double height = 0;
    bool leaving = false;
    gint64 start = -1;  // frame time the motion began; -1 until the first frame
    double progress = 0;  // 0 out of sight, 1 in place (the spring may pass 1 a little)
    double from = 1;      // where a leaving capsule was when it began to leave
  };

  void scheduleSync();
  void sync();
  Capsule makeCapsule(const Toast& toast);
  void measure();
  void syncInputShape();
  bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);
  Gdk::Rectangle capsuleRect(const Capsule& capsule) const;
  std::optional<Gdk::Rectangle> linkRect(const Capsule& capsule) const;
  const Capsule* current() const;

  AppState& m_state;
  FileManager& m_files;
  std::optional<Toast> m_shown;
  bool m_covered = false;  // a cover was up when the capsules were made
  bool m_blocked = false;  // locked or in panic, when last looked at
  std::vector<Capsule> m_capsules;  // oldest first; the last is the shown one unless it is leaving
  int m_width = 0;
  int m_height = 0;
  guint m_tick = 0;
  bool m_hoverLink = false;
  bool m_pressedLink = false;
  CoverMotion::Spring m_spring{0.35, 0.8};
  sigc::connection m_willChange;
  sigc::connection m_idle;
  sigc::connection m_changed;
};

}  // namespace quvo
