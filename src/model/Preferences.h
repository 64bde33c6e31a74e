#pragma once

#include "model/BlurCategory.h"
#include "model/Observable.h"
#include "model/ScheduledMessage.h"
#include "model/StoredValue.h"
#include "platform/Defaults.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quvo {

class Clock;

// The modifier key that shows everything while held.
enum class PeekKey { off, control, option };
// What the panic key does.
enum class PanicAction { cover, coverAndHide, lock };
// How much a notification shows.
enum class NotificationContent { full, senderOnly, hidden };

std::string_view toString(PeekKey v);
std::string_view toString(PanicAction v);
std::string_view toString(NotificationContent v);
std::optional<PeekKey> peekKeyFromString(std::string_view name);
std::optional<PanicAction> panicActionFromString(std::string_view name);
std::optional<NotificationContent> notificationContentFromString(std::string_view name);

// Stored forms of the store's own types: enumerations as their case name (an unknown
// name reads as the enumeration's fallback, which is also its default); the category set
// as the sorted array of case names, where unknown names are dropped.
template <>
struct StoredValue<PeekKey> {
  static std::optional<PeekKey> read(const DefaultsValue& v);
  static DefaultsValue write(PeekKey v) { return DefaultsValue(std::string(toString(v))); }
};
template <>
struct StoredValue<PanicAction> {
  static std::optional<PanicAction> read(const DefaultsValue& v);
  static DefaultsValue write(PanicAction v) { return DefaultsValue(std::string(toString(v))); }
};
template <>
struct StoredValue<NotificationContent> {
  static std::optional<NotificationContent> read(const DefaultsValue& v);
  static DefaultsValue write(NotificationContent v) { return DefaultsValue(std::string(toString(v))); }
};
template <>
struct StoredValue<BlurCategorySet> {
  static std::optional<BlurCategorySet> read(const DefaultsValue& v);
  static DefaultsValue write(const BlurCategorySet& v);
};

class Preferences;

// The page zoom's range; a stored value outside it (an edited file) shows at its bound.
inline constexpr double kZoomMin = 0.5;
inline constexpr double kZoomMax = 2.0;
inline double clampZoom(double zoom) { return zoom < kZoomMin ? kZoomMin : zoom > kZoomMax ? kZoomMax : zoom; }

// One published setting of the store. Reading gives the value; assigning announces the
// change, stores the value and writes it to the defaults under its key, in that order,
// also when the value is unchanged.
template <typename T>
class Setting {
 public:
  using SignalChanged = sigc::signal<void()>;

  // Read from the defaults by the reading rule, `fallback` when missing or unreadable.
  Setting(Preferences& owner, const char* key, T fallback);
  struct Initial {};
  // Starts from a value worked out by the store itself (nothing is read).
  Setting(Preferences& owner, const char* key, T initial, Initial);
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

  const T& operator()() const { return m_value; }
  const T& get() const { return m_value; }
  const std::string& key() const { return m_key; }
  Setting& operator=(T value);
  // Emitted after an assignment stored its value.
  SignalChanged& signalChanged() { return m_changed; }

 private:
  Preferences& m_owner;
  std::string m_key;
  T m_value;
  SignalChanged m_changed;
};

// Every user setting, persisted in the defaults the moment it is assigned and read back
// when the store is made. One instance for the program, `Preferences::shared()`; tests
// make their own over a store of their own.
class Preferences : public Observable {
 public:
  Preferences(Defaults& defaults, std::vector<std::string> preferredLanguages);
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  static Preferences& shared();

  // The file beside the settings file that keeps the hidden-chat salt and list as well.
  static constexpr const char* kHiddenChatsFile = "hidden-chats.json";

  // The user's preferred interface languages, most wanted first, as GLib names them from
  // LANGUAGE, LC_ALL, LC_MESSAGES and LANG ("C" is not a language and is left out).
  static std::vector<std::string> systemPreferredLanguages();
  // "ar" when the first preferred language is Arabic, otherwise "en".
  static std::string languageDefault(const std::vector<std::string>& preferredLanguages);
  static const std::vector<std::string>& quickEN();
  static const std::vector<std::string>& quickAR();

  Defaults& defaults() { return m_defaults; }

 private:
  // Declared before the settings: they read through them while they are made.
  Defaults& m_defaults;
  std::vector<std::string> m_preferredLanguages;
  // Each setting by its key, to take a value another Quvo on the home handed over.
  std::map<std::string, std::function<void()>> m_reloaders;
  sigc::connection m_merged;

  template <typename T>
  friend class Setting;
  template <typename T>
  void assign(Setting<T>& setting, T& slot, T value);
  // Takes the stored value of `setting` (when it reads and differs), announced as an
  // assignment is, without writing it back.
  template <typename T>
  void reload(Setting<T>& setting, T& slot);
  std::vector<std::string> startQuickReplies();
  std::string makeSalt();
  // A list of texts the user made: an item of another kind costs that item only, and the
  // stored list is first kept aside (keepAside) so the next assignment loses nothing.
  std::vector<std::string> readTexts(const std::string& key, std::vector<std::string> fallback);
  // Keeps a stored value that cannot be used under "<key>.unreadable" ("-2", "-3"... when
  // taken), once: a copy already kept is not kept again on the next start.
  void keepAside(const std::string& key, const DefaultsValue& value);
  void migrateCategories();

 public:
  // In declaration order, which is also the order they are read in.
  Setting<bool> privacyEnabled{*this, "privacyEnabled", true};
  Setting<BlurCategorySet> categories{*this, "categories", presetCategories(PrivacyPreset::strict)};
  Setting<double> blurStrength{*this, "blurStrength", 8.0};
  Setting<bool> revealOnHover{*this, "revealOnHover", true};
  Setting<double> hoverDelay{*this, "hoverDelay", 150.0};
  Setting<bool> animations{*this, "animations", true};
  Setting<PeekKey> peekKey{*this, "peekKey", PeekKey::control};
  Setting<std::string> customCSS{*this, "customCSS", ""};
  Setting<bool> shieldOnDeactivate{*this, "shieldOnDeactivate", true};
  Setting<bool> shieldOnMouseExit{*this, "shieldOnMouseExit", false};
  Setting<bool> shieldOnIdle{*this, "shieldOnIdle", true};
  Setting<std::int64_t> idleSeconds{*this, "idleSeconds", 90};
  Setting<bool> hideFromCapture{*this, "hideFromCapture", true};
  Setting<bool> lockEnabled{*this, "lockEnabled", true};
  Setting<bool> lockOnLaunch{*this, "lockOnLaunch", true};
  Setting<bool> lockOnSleep{*this, "lockOnSleep", true};
  Setting<bool> lockAfterIdle{*this, "lockAfterIdle", true};
  Setting<std::int64_t> lockIdleMinutes{*this, "lockIdleMinutes", 5};
  Setting<bool> panicEnabled{*this, "panicEnabled", true};
  Setting<std::int64_t> panicKeyCode{*this, "panicKeyCode", 14};
  Setting<std::uint64_t> panicModifiers{*this, "panicModifiers", 0x1C0000};
  // The shortcut as Linux names it (⌃⌥⌘ stand for Super, Alt and Ctrl here).
  Setting<std::string> panicDisplay{*this, "panicDisplay", "Ctrl+Alt+Super+E"};
  Setting<PanicAction> panicAction{*this, "panicAction", PanicAction::cover};
  Setting<bool> notificationsEnabled{*this, "notificationsEnabled", true};
  Setting<NotificationContent> notificationContent{*this, "notificationContent", NotificationContent::senderOnly};
  Setting<bool> notificationSound{*this, "notificationSound", true};
  Setting<double> notificationsPausedUntil{*this, "notificationsPausedUntil", 0.0};
  Setting<bool> dockBadge{*this, "dockBadge", true};
  Setting<bool> menuBarIcon{*this, "menuBarIcon", true};
  Setting<std::string> language{*this, "language", languageDefault(m_preferredLanguages)};
  Setting<bool> keepRunning{*this, "keepRunning", true};
  Setting<bool> alwaysOnTop{*this, "alwaysOnTop", false};
  Setting<bool> floatingEye{*this, "floatingEye", true};
  Setting<double> floatingEyeX{*this, "floatingEyeX", 1.0};
  Setting<double> floatingEyeY{*this, "floatingEyeY", 0.42};
  Setting<bool> floatingEyeTipShown{*this, "floatingEyeTipShown", false};
  Setting<double> zoom{*this, "zoom", 1.0};
  // The page zoom as the web views show it: the stored value within the allowed range.
  double zoomLevel() const { return clampZoom(zoom()); }
  Setting<bool> developerMode{*this, "developerMode", false};
  Setting<std::string> downloadFolder{*this, "downloadFolder", ""};
  Setting<bool> askWhereToSave{*this, "askWhereToSave", false};
  Setting<std::string> themePreset{*this, "themePreset", "whatsapp"};
  Setting<std::string> accentColor{*this, "accentColor", ""};
  Setting<std::string> wallpaperKind{*this, "wallpaperKind", "default"};
  Setting<std::string> wallpaperColor{*this, "wallpaperColor", "#0B141A"};
  Setting<std::string> wallpaperGradient{*this, "wallpaperGradient", "aurora"};
  Setting<double> wallpaperDim{*this, "wallpaperDim", 0.25};
  Setting<double> wallpaperImageStamp{*this, "wallpaperImageStamp", 0.0};
  Setting<std::string> bubbleOutColor{*this, "bubbleOutColor", ""};
  Setting<std::string> bubbleInColor{*this, "bubbleInColor", ""};
  Setting<std::string> fontChoice{*this, "fontChoice", "default"};
  Setting<std::string> customFontName{*this, "customFontName", ""};
  Setting<std::vector<std::string>> quickReplies{*this, "quickReplies", startQuickReplies(),
                                                 Setting<std::vector<std::string>>::Initial{}};
  Setting<std::string> notificationSoundName{*this, "notificationSoundName", "Default"};
  Setting<double> dndUntil{*this, "dndUntil", 0.0};
  Setting<std::vector<std::string>> hiddenChatHashes{*this, "hiddenChatHashes", readTexts("hiddenChatHashes", {}),
                                                     Setting<std::vector<std::string>>::Initial{}};
  // Made once at first start and never changed: the page derives hidden-chat
  // fingerprints from it.
  const std::string hiddenChatSalt = makeSalt();
  Setting<Bytes> scheduledMessagesData{*this, "scheduledMessages", Bytes{}};

  // The reminders, decoded anew from `scheduledMessagesData` on every read (empty when it
  // cannot be decoded).
  std::vector<ScheduledMessage> scheduledMessages() const;
  // Stores the list sorted by fire time (stable). Data that could not be decoded is
  // first kept aside under another key, and a list that cannot be encoded leaves the
  // stored one as it was; neither loses the user's reminders silently. The key kept aside
  // carries the time by `clock`.
  void setScheduledMessages(std::vector<ScheduledMessage> list, const Clock& clock);

  // The folder for web downloads: the chosen folder when it exists, otherwise "Quvo R7"
  // in the download folder. Reading it makes nothing: a folder is made only when a file
  // is written into it (makeDownloadsFolder).
  std::filesystem::path downloadsURL() const;
  // The download folder, made now with any missing parents, for a file about to be written
  // there; the download folder itself when it cannot be made.
  std::filesystem::path makeDownloadsFolder() const;
  // Where a panel about downloads starts: the download folder when it exists, else the
  // folder it would be made in.
  std::filesystem::path downloadsPanelFolder() const;

  // Blur presets and the category toggle.
  void apply(PrivacyPreset preset);
  void tap(BlurCategory category);
  std::optional<PrivacyPreset> activePreset() const;
  bool isBlurring(BlurCategory category) const;
};

// ---- Setting ----------------------------------------------------------------------

template <typename T>
Setting<T>::Setting(Preferences& owner, const char* key, T fallback)
    : m_owner(owner), m_key(key), m_value(readStored<T>(owner.m_defaults, m_key, std::move(fallback))) {
  owner.m_reloaders[m_key] = [this] { m_owner.reload(*this, m_value); };
}

template <typename T>
Setting<T>::Setting(Preferences& owner, const char* key, T initial, Initial)
    : m_owner(owner), m_key(key), m_value(std::move(initial)) {
  owner.m_reloaders[m_key] = [this] { m_owner.reload(*this, m_value); };
}

template <typename T>
Setting<T>& Setting<T>::operator=(T value) {
  m_owner.assign(*this, m_value, std::move(value));
  return *this;
}

template <typename T>
void Preferences::assign(Setting<T>& setting, T& slot, T value) {
  willChange();
  slot = std::move(value);
  m_defaults.set(setting.key(), StoredValue<T>::write(slot));
  setting.signalChanged().emit();
}

template <typename T>
void Preferences::reload(Setting<T>& setting, T& slot) {
  auto object = m_defaults.object(setting.key());
  if (!object) return;
  auto value = StoredValue<T>::read(*object);
  if (!value || *value == slot) return;
  willChange();
  slot = std::move(*value);
  setting.signalChanged().emit();
}

// The hand-over from the schedule-message command to the chat-tools pane.
class FeatureUI : public Observable {
 public:
  static FeatureUI& shared();
  FeatureUI() = default;

  Published<std::string> prefillPhone{sigc::mem_fun(*this, &FeatureUI::willChange), ""};
  Published<std::string> prefillAccount{sigc::mem_fun(*this, &FeatureUI::willChange), ""};
};

}  // namespace quvo
