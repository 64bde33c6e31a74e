/*
 * Builds the notifications pane in the constructor and keeps its rows in step with the
 * preferences. A pause is stored as the moment it ends: the menu writes that moment, Resume writes
 * zero, and refreshPause compares it with the clock to choose between the menu and the "Paused
 * until" text. The sound preview and the button for the desktop's settings act at once and store
 * nothing. The static helpers work out the times, the sound file and the settings program without
 * needing a pane.
 */
#include "settings/NotificationSettings.h"

#include "model/L.h"
#include "model/NotificationSoundHost.h"
#include "model/NotificationSounds.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/TimeFormat.h"

#include <array>
#include <cmath>

namespace quvo {

namespace {

struct PauseItem {
  const char* title;
  double seconds;  // 0: until tomorrow morning
};

// The order must match the Pause enum, because an item's index is cast to a Pause in the menu and
// back to an index in pause().
constexpr std::array<PauseItem, 4> kPauseItems = {{
    {"For 30 minutes", 1800},
    {"For 1 hour", 3600},
    {"For 8 hours", 28800},
    {"Until tomorrow morning", 0},
}};

// The desktops whose notification settings can be opened directly, tried in this order.
struct SettingsProgram {
  const char* program;
  // Null where the program is started without an argument.
  const char* argument;
};
constexpr std::array<SettingsProgram, 3> kSettingsPrograms = {{
    {"gnome-control-center", "notifications"},
    {"systemsettings", "kcm_notifications"},
    {"xfce4-notifyd-config", nullptr},
}};

}  // namespace

NotificationSettings::NotificationSettings(Preferences& prefs, Clock& clock, NotificationSoundHost& sounds)
    : PaneForm(prefs), m_prefs(prefs), m_clock(clock), m_sounds(sounds) {
  // Holds `prefs` by reference and reads it on each call, so the preferences must outlive the rows
  // that use it.
  auto on = [&prefs] { return prefs.notificationsEnabled(); };
  {
    auto& s = section("", "While Quvo is locked or covered, notifications never show a name or a message, whatever "
                          "you pick here.");
    m_enabled = &s.add<SwitchRow>("Show notifications for new messages", "", prefs.notificationsEnabled);
    // In the same order as the titles below, with `full` beside "Name and message"; a change to
    // one list needs the same change in the other.
    const std::vector<NotificationContent> contents = {NotificationContent::full, NotificationContent::senderOnly,
                                                       NotificationContent::hidden};
    m_content = &s.add<PickerRow>(
        "Show in notifications", PickerRow::Style::menu,
        std::vector<PickerRow::Choice>{{"Name and message"}, {"Name only"}, {"Nothing (“You have a new message”)"}},
        PaneBind::pickRead(prefs.notificationContent, contents),
        PaneBind::pickWrite(prefs.notificationContent, contents));
    m_content->enableWhen(on);
    m_sound = &s.add<SwitchRow>("Play sound", "", prefs.notificationSound);
    m_sound->enableWhen(on);
    // Sound names are names, shown as they are in both languages; "Default" is a word.
    std::vector<PickerRow::Choice> names;
    for (const std::string& name : NotificationSounds::systemNames()) names.push_back({name, name != "Default"});
    // Taken from the same list as the titles above, so that each title and its stored value share
    // a position.
    const std::vector<std::string> values = NotificationSounds::systemNames();
    m_soundName = &s.add<PickerRow>("Sound", PickerRow::Style::menu, std::move(names),
                                    PaneBind::pickRead(prefs.notificationSoundName, values),
                                    PaneBind::pickWrite(prefs.notificationSoundName, values));
    m_preview.set_image_from_icon_name("media-playback-start-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_preview.set_relief(Gtk::RELIEF_NONE);
    bindTooltip(m_preview, "Preview");
    // Reads the sound name at the click, so it plays the current choice. A name without a file
    // gives an empty path, and nothing is played.
    m_preview.signal_clicked().connect([this] {
      const std::string file = previewFile(m_prefs.notificationSoundName());
      if (!file.empty()) m_sounds.playSound(file);
    });
    m_soundName->hold(m_preview);
    // The sound's name matters only when notifications and their sound are both on, so this row
    // needs one condition more than the two above.
    m_soundName->enableWhen([&prefs] { return prefs.notificationsEnabled() && prefs.notificationSound(); });
  }
  {
    auto& s = section("Do not disturb");
    m_pauseRow = &s.add<LabelledRow>("Notifications");
    m_pausedUntil.get_style_context()->add_class("dim-label");
    bindText(m_resume, "Resume");
    // Zero lies before any current time, so refreshPause takes it as not paused.
    m_resume.signal_clicked().connect([this] { m_prefs.notificationsPausedUntil = 0.0; });
    bindText(m_pauseLabel, "Pause…");
    auto* pauseContent = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
    auto* arrow = Gtk::make_managed<Gtk::Image>();
    arrow->set_from_icon_name("pan-down-symbolic", Gtk::ICON_SIZE_BUTTON);
    pauseContent->pack_start(m_pauseLabel, Gtk::PACK_SHRINK);
    pauseContent->pack_start(*arrow, Gtk::PACK_SHRINK);
    m_pauseMenu.add(*pauseContent);
    for (size_t i = 0; i < kPauseItems.size(); ++i) {
      auto* item = Gtk::make_managed<Gtk::MenuItem>(L::t(kPauseItems[i].title));
      item->signal_activate().connect([this, i] { pause(static_cast<Pause>(i)); });
      m_pauseItems.append(*item);
      // The menu items are made only once, so their titles are looked up again at each refresh to
      // follow a change of language.
      onRefresh([item, i] {
        const std::string text = L::t(kPauseItems[i].title);
        if (item->get_label() != text) item->set_label(text);
      });
    }
    // The menu is a popup and not a child in the pane's box, so showing the pane would not show
    // its items.
    m_pauseItems.show_all();
    m_pauseItems.set_direction(direction());
    m_pauseMenu.set_popup(m_pauseItems);
    m_pauseRow->hold(m_pausedUntil).hold(m_resume).hold(m_pauseMenu);
    // These three take turns, as refreshPause decides. Without the flags, a show_all on the window
    // would bring up all of them together.
    m_pausedUntil.set_no_show_all(true);
    m_resume.set_no_show_all(true);
    m_pauseMenu.set_no_show_all(true);
    // The flag on the menu button also stops show_all from reaching what is inside it, so the
    // label and the arrow have to be shown here.
    pauseContent->show_all();
    onRefresh([this] { refreshPause(); });
  }
  {
    auto& s = section("Badges");
    m_badge = &s.add<SwitchRow>("Show unread count on the taskbar icon", "", prefs.dockBadge);
    m_menuBar = &s.add<SwitchRow>("Show Quvo in the system tray", "", prefs.menuBarIcon);
  }
  {
    auto& s = section();
    bindText(m_systemSettings, "Open System Notification Settings…");
    m_systemSettings.set_halign(Gtk::ALIGN_START);
    m_systemNote.set_xalign(0);
    m_systemNote.set_line_wrap(true);
    // Keeps the long note from widening the window; it wraps to the width it is given.
    m_systemNote.set_max_width_chars(1);
    m_systemNote.get_style_context()->add_class("dim-label");
    // Stays hidden until a click on the button finds no settings program to start.
    m_systemNote.set_no_show_all(true);
    bindText(m_systemNote,
             "Your desktop's notification settings are in its system settings, under Notifications.");
    m_systemSettings.signal_clicked().connect([this] {
      // Where no settings program is known, say where the settings are instead.
      if (!m_opener()) m_systemNote.show();
    });
    m_systemBox.set_margin_start(12);
    m_systemBox.set_margin_end(12);
    m_systemBox.set_margin_top(8);
    m_systemBox.set_margin_bottom(8);
    m_systemBox.pack_start(m_systemSettings, Gtk::PACK_SHRINK);
    m_systemBox.pack_start(m_systemNote, Gtk::PACK_SHRINK);
    s.addWidget(m_systemBox);
  }
  refresh();
}

void NotificationSettings::refreshPause() {
  const double until = m_prefs.notificationsPausedUntil();
  // Worked out when the pane is drawn: a pause that runs out while the pane stays open
  // shows its end until the next redraw.
  const bool paused = until > m_clock.now();
  if (paused) ToolbarItems::setText(m_pausedUntil, fill(L::t("Paused until {}"), shortTime(until)));
  m_pausedUntil.set_visible(paused);
  m_resume.set_visible(paused);
  m_pauseMenu.set_visible(!paused);
}

// at() checks the index, so a value outside the enum throws instead of reading past the table. An
// item with 0 seconds has no fixed length and takes the time until tomorrow morning. The sum
// stored is a moment, not a length: at 1000, thirty minutes gives 2800.
void NotificationSettings::pause(Pause which) {
  const size_t index = static_cast<size_t>(which);
  const double seconds = kPauseItems.at(index).seconds > 0 ? kPauseItems[index].seconds : untilTomorrow(m_clock);
  m_prefs.notificationsPausedUntil = m_clock.now() + seconds;
}

double NotificationSettings::untilTomorrow(double now, GTimeZone* zone) {
  GDateTime* moment = g_date_time_new_from_unix_utc(static_cast<gint64>(std::floor(now)));
  if (!moment) return 60;
  // The day has to be counted in `zone`; in UTC it may already be the next one.
  GDateTime* local = g_date_time_to_timezone(moment, zone);
  g_date_time_unref(moment);
  if (!local) return 60;
  GDateTime* tomorrow = g_date_time_add_days(local, 1);
  // Takes a second reference to the same object, so that releasing both `tomorrow` and `local` at
  // the end stays balanced.
  if (!tomorrow) tomorrow = g_date_time_ref(local);
  int year = 0, month = 0, day = 0;
  g_date_time_get_ymd(tomorrow, &year, &month, &day);
  // Where the clocks skip 08:00, GLib moves forward to the next time that exists; where
  // 08:00 happens twice, it takes the first.
  GDateTime* target = g_date_time_new(zone, year, month, day, 8, 0, 0.0);
  // If 08:00 can't be built, the moment one day later stands in for it.
  const double end = static_cast<double>(g_date_time_to_unix(target ? target : tomorrow));
  if (target) g_date_time_unref(target);
  g_date_time_unref(tomorrow);
  g_date_time_unref(local);
  // Subtracts the unrounded `now`, so its fraction of a second still counts and the pause ends on
  // the full hour.
  const double seconds = end - now;
  return seconds < 60 ? 60 : seconds;
}

double NotificationSettings::untilTomorrow(const Clock& clock) {
  GTimeZone* zone = g_time_zone_new_local();
  const double seconds = untilTomorrow(clock.now(), zone);
  g_time_zone_unref(zone);
  return seconds;
}

std::string NotificationSettings::shortTime(double secondsSince1970) {
  const auto moment = Glib::DateTime::create_now_local(static_cast<gint64>(std::floor(secondsSince1970)));
  return TimeFormat::timeOfDay(moment);
}

// Goes through the table until one program starts. A program that isn't installed is skipped, and
// one that fails to start is logged before the next is tried. True means only that a program was
// started: the call doesn't wait for it or learn whether it showed the right page.
bool NotificationSettings::openDesktopSettings() {
  for (const SettingsProgram& p : kSettingsPrograms) {
    const std::string path = Glib::find_program_in_path(p.program);
    if (path.empty()) continue;
    // The full path is needed, because SPAWN_DEFAULT does not search PATH for the program.
    std::vector<std::string> argv = {path};
    if (p.argument) argv.emplace_back(p.argument);
    try {
      Glib::spawn_async("", argv, Glib::SPAWN_DEFAULT);
      return true;
    } catch (const Glib::Error& error) {
      Log::line("Quvo: the notification settings could not be opened: " + std::string(error.what()));
    }
  }
  return false;
}

// An empty result means that the name has no sound file, and the preview button then stays silent.
std::string NotificationSettings::previewFile(const std::string& soundName) {
  const auto file = NotificationSounds::soundFileName(soundName == "Default" ? "Glass" : soundName);
  if (!file) return {};
  return (NotificationSounds::folder() / *file).string();
}

}  // namespace quvo
