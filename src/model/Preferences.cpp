/*
 * Converts stored settings to typed values and back, and holds the rules that involve more than
 * one setting. Construction sets the hidden chat keys apart, brings an older category set up to
 * date, and then re-reads the keys that a merge from another session names. A text list, salt or
 * reminder list that cannot be read whole is copied under another key before anything replaces it.
 * The blur preset is not stored: it is worked out from the category set and the on/off switch,
 * which the preset and tap methods change together.
 */
#include "model/Preferences.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace quvo {

// ---- Enumerations -----------------------------------------------------------------

namespace {
// A name's position is the enumerator's number: "option" at index 2 becomes static_cast<E>(2). An
// unknown name gives none.
template <typename E, size_t N>
std::optional<E> fromName(const std::array<std::string_view, N>& names, std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The order must match the enumerators, because fromName turns an index into a value and toString
// turns a value into an index without a bounds check. A new enumerator needs its name at the same
// position.
constexpr std::array<std::string_view, 3> kPeekKeys = {"off", "control", "option"};
constexpr std::array<std::string_view, 3> kPanicActions = {"cover", "coverAndHide", "lock"};
constexpr std::array<std::string_view, 3> kNotificationContents = {"full", "senderOnly", "hidden"};

template <typename E, size_t N>
std::optional<E> readName(const std::array<std::string_view, N>& names, const DefaultsValue& v, E fallback) {
  // Stored as text; any other stored kind, or a text naming no case, reads as the
  // enumeration's fallback.
  if (auto text = v.get<std::string>()) return fromName<E>(names, *text).value_or(fallback);
  // A value that is not text gives none here rather than the fallback, which leaves the choice to
  // the caller.
  return std::nullopt;
}
}  // namespace

std::string_view toString(PeekKey v) { return kPeekKeys[static_cast<size_t>(v)]; }
std::string_view toString(PanicAction v) { return kPanicActions[static_cast<size_t>(v)]; }
std::string_view toString(NotificationContent v) { return kNotificationContents[static_cast<size_t>(v)]; }
std::optional<PeekKey> peekKeyFromString(std::string_view n) { return fromName<PeekKey>(kPeekKeys, n); }
std::optional<PanicAction> panicActionFromString(std::string_view n) {
  return fromName<PanicAction>(kPanicActions, n);
}
std::optional<NotificationContent> notificationContentFromString(std::string_view n) {
  return fromName<NotificationContent>(kNotificationContents, n);
}

// A stored text such as "shift", which names no case, reads as control.
std::optional<PeekKey> StoredValue<PeekKey>::read(const DefaultsValue& v) {
  return readName(kPeekKeys, v, PeekKey::control);
}
std::optional<PanicAction> StoredValue<PanicAction>::read(const DefaultsValue& v) {
  return readName(kPanicActions, v, PanicAction::cover);
}
std::optional<NotificationContent> StoredValue<NotificationContent>::read(const DefaultsValue& v) {
  return readName(kNotificationContents, v, NotificationContent::senderOnly);
}

// Unknown names are skipped one by one, so a list holding only unknown names reads as an empty
// set, not as none. None is returned only when the value is no list of texts.
std::optional<BlurCategorySet> StoredValue<BlurCategorySet>::read(const DefaultsValue& v) {
  auto names = StoredValue<std::vector<std::string>>::read(v);
  if (!names) return std::nullopt;
  BlurCategorySet set;
  for (const auto& name : *names) {
    if (auto c = blurCategoryFromString(name)) set.insert(*c);
  }
  return set;
}

DefaultsValue StoredValue<BlurCategorySet>::write(const BlurCategorySet& v) {
  std::vector<std::string> names;
  for (auto c : v) names.emplace_back(toString(c));
  // Sorted by text, so equal sets are stored as equal lists whatever order the set iterates in.
  std::sort(names.begin(), names.end());
  return DefaultsValue::textList(names);
}

// ---- The store --------------------------------------------------------------------

namespace {

// The hidden chats' salt and list are kept in a file of their own as well: damage to the
// settings file (or to that one) must never bring hidden chats back into view.
Defaults& withHiddenChatsApart(Defaults& defaults) {
  defaults.keepApart(Preferences::kHiddenChatsFile, {"hiddenChatSalt", "hiddenChatHashes"});
  return defaults;
}

}  // namespace

// The hidden chat keys are set apart in the initializer list, so this is done before any member
// initialized after m_defaults and before the migration below.
Preferences::Preferences(Defaults& defaults, std::vector<std::string> preferredLanguages)
    : m_defaults(withHiddenChatsApart(defaults)), m_preferredLanguages(std::move(preferredLanguages)) {
  migrateCategories();
  // Another Quvo on this home (another session) handed changes over: they show here too, and
  // the next assignment here starts from them (a chat hidden there stays hidden).
  m_merged = m_defaults.signalMerged().connect([this](const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
      if (auto it = m_reloaders.find(key); it != m_reloaders.end()) it->second();
    }
  });
}

// The slot captures a bare `this`, and the Defaults object can outlive this one; a merge signalled
// later would otherwise call into a destroyed object.
Preferences::~Preferences() { m_merged.disconnect(); }

Preferences& Preferences::shared() {
  static Preferences store(Defaults::standard(), systemPreferredLanguages());
  return store;
}

std::vector<std::string> Preferences::systemPreferredLanguages() {
  std::vector<std::string> out;
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name) {
    const std::string text = *name;
    // GLib ends its list with "C", which names no language. When nothing else is set the result is
    // empty, and languageDefault then gives "en".
    if (text == "C" || text == "POSIX" || text.rfind("C.", 0) == 0) continue;
    out.push_back(text);
  }
  return out;
}

// Only the first entry decides: "ar_EG.UTF-8" in front gives "ar", while "en_US" followed by "ar"
// gives "en".
std::string Preferences::languageDefault(const std::vector<std::string>& preferredLanguages) {
  if (!preferredLanguages.empty() && preferredLanguages.front().rfind("ar", 0) == 0) return "ar";
  return "en";
}

const std::vector<std::string>& Preferences::quickEN() {
  static const std::vector<std::string> list = {"On my way!", "I'll call you back shortly.", "Thank you!"};
  return list;
}

const std::vector<std::string>& Preferences::quickAR() {
  static const std::vector<std::string> list = {"أنا في الطريق!", "سأعاود الاتصال بك بعد قليل.", "شكرًا لك!"};
  return list;
}

// With the language "ar", a stored list equal to quickEN() comes back as quickAR(). The comparison
// covers the whole list in order, so one edited, added or moved reply is enough to keep the stored
// list.
std::vector<std::string> Preferences::startQuickReplies() {
  // The stored language, read the same way as the setting itself.
  const std::string lang = readStored<std::string>(m_defaults, "language", languageDefault(m_preferredLanguages));
  const auto& current = lang == "ar" ? quickAR() : quickEN();
  const auto& other = lang == "ar" ? quickEN() : quickAR();
  if (!m_defaults.object("quickReplies")) return current;
  auto list = readTexts("quickReplies", current);
  // Untouched defaults follow the interface language; anything the user made stays.
  return list == other ? current : list;
}

// When only some entries are unreadable, the original value is kept aside and the readable texts
// are still returned. The fallback is used only when nothing is stored or the value gives no list.
std::vector<std::string> Preferences::readTexts(const std::string& key, std::vector<std::string> fallback) {
  auto stored = m_defaults.object(key);
  if (!stored) return fallback;
  bool dropped = false;
  auto texts = StoredValue<std::vector<std::string>>::readTexts(*stored, dropped);
  if (!texts || dropped) keepAside(key, *stored);
  if (!texts) return fallback;
  return std::move(*texts);
}

// Tries "quickReplies.unreadable", then "quickReplies.unreadable-2", "-3" and so on until a name
// is free or already holds this same value. Earlier copies are never overwritten, and the same
// damage met on every start adds no further copies.
void Preferences::keepAside(const std::string& key, const DefaultsValue& value) {
  const std::string base = key + ".unreadable";
  for (int n = 1;; ++n) {
    const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    auto kept = m_defaults.object(aside);
    if (kept && *kept == value) return;  // kept on an earlier start
    if (kept) continue;
    m_defaults.set(aside, value);
    Log::line("Quvo: the stored \"" + key + "\" could not be read whole; it was kept under \"" + aside + "\"");
    return;
  }
}

// An existing salt has to come back as the same text each time, since the hidden chats'
// fingerprints depend on it. A new one is made only when none is stored or the stored kind cannot
// be turned into text.
std::string Preferences::makeSalt() {
  if (auto stored = m_defaults.object("hiddenChatSalt")) {
    // A stored number also counts, as its decimal text.
    const auto& v = *stored;
    if (auto s = v.get<std::string>()) return *s;
    if (auto b = v.get<bool>()) return *b ? "1" : "0";
    if (auto i = v.get<std::int64_t>()) return std::to_string(*i);
    if (auto u = v.get<DefaultsValue::UInt>()) return std::to_string(*u);
    if (auto d = v.get<double>()) {
      gchar buffer[G_ASCII_DTOSTR_BUF_SIZE];
      // g_ascii_dtostr writes a point as the decimal sign in every locale, so 2.5 stays "2.5" when
      // the system language changes.
      return g_ascii_dtostr(buffer, sizeof buffer, *d);
    }
  }
  // A salt of a kind no salt has (an edited file) cannot be used, but hidden chats were
  // fingerprinted with it: keep it where the user can find it.
  if (auto stored = m_defaults.object("hiddenChatSalt")) keepAside("hiddenChatSalt", *stored);
  std::string salt = Uuid::random();
  m_defaults.set("hiddenChatSalt", DefaultsValue(salt));
  return salt;
}

// A missing version counts as 1, so {media} becomes {media, status} once. After that the stored 2
// ends the method early, and a user who removes status does not get it back on the next start.
void Preferences::migrateCategories() {
  const std::int64_t version = readStored<std::int64_t>(m_defaults, "categoriesVersion", 1);
  if (version > 1) return;
  if (categories().count(BlurCategory::media)) {
    auto set = categories();
    set.insert(BlurCategory::status);
    categories = set;
  }
  m_defaults.set("categories", StoredValue<BlurCategorySet>::write(categories()));
  // Written last: if the program stops before this, the migration runs again, and inserting status
  // twice changes nothing.
  m_defaults.set("categoriesVersion", DefaultsValue(std::int64_t{2}));
}

// ---- Reminders --------------------------------------------------------------------

std::vector<ScheduledMessage> Preferences::scheduledMessages() const {
  // An empty or undecodable value reads as no reminders; the stored bytes stay untouched until the
  // next save.
  return ScheduledMessages::decode(scheduledMessagesData()).value_or(std::vector<ScheduledMessage>{});
}

void Preferences::setScheduledMessages(std::vector<ScheduledMessage> list, const Clock& clock) {
  // Reminders with the same fireAt keep the order they were given in.
  std::stable_sort(list.begin(), list.end(),
                   [](const ScheduledMessage& a, const ScheduledMessage& b) { return a.fireAt < b.fireAt; });
  auto data = ScheduledMessages::encode(list);
  if (!data) {
    Log::line("Quvo: the reminders could not be saved; the stored list is kept");
    return;
  }
  // The old bytes are tested and, if undecodable, copied aside before the assignment at the end
  // replaces them. A clock reading of 1200.7 gives the key "scheduledMessages.unreadable.1200".
  const Bytes& stored = scheduledMessagesData();
  if (!stored.empty() && !ScheduledMessages::decode(stored)) {
    const std::string aside = "scheduledMessages.unreadable." +
                              std::to_string(static_cast<long long>(std::floor(clock.now())));
    m_defaults.set(aside, DefaultsValue(stored));
    Log::line("Quvo: stored reminders could not be read; they were kept under \"" + aside + "\"");
  }
  scheduledMessagesData = std::move(*data);
}

// ---- Download folder --------------------------------------------------------------

std::filesystem::path Preferences::downloadsURL() const {
  std::error_code ec;
  const std::string& chosen = downloadFolder();
  // A chosen folder that is missing, such as one on an unmounted disk, is passed over for now but
  // stays in the setting, so it is used again once it is back. The error code overload keeps a
  // failed check from throwing.
  if (!chosen.empty() && std::filesystem::is_directory(chosen, ec)) return chosen;
  return Paths::downloads() / "Quvo R7";
}

std::filesystem::path Preferences::makeDownloadsFolder() const {
  const std::filesystem::path folder = downloadsURL();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The outcome is judged by whether the folder exists, not by `ec`. If a plain file occupies the
  // path, the downloads folder itself is returned.
  if (std::filesystem::is_directory(folder, ec)) return folder;
  return Paths::downloads();
}

// Unlike makeDownloadsFolder, this creates nothing on disk.
std::filesystem::path Preferences::downloadsPanelFolder() const {
  const std::filesystem::path folder = downloadsURL();
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec) ? folder : Paths::downloads();
}

// ---- Blur presets -----------------------------------------------------------------

void Preferences::apply(PrivacyPreset preset) {
  if (preset == PrivacyPreset::off) {
    // The categories are left alone, so switching blur on again brings back the same selection.
    privacyEnabled = false;
    return;
  }
  // Set before the switch, so listeners told that blur is on already find the new set.
  categories = presetCategories(preset);
  privacyEnabled = true;
}

// While blur is on, a tap toggles the category. While it is off, a tap only adds: with {media}
// stored, tapping media keeps it in the set and turns blur on.
void Preferences::tap(BlurCategory category) {
  auto set = categories();
  if (privacyEnabled()) {
    if (!set.erase(category)) set.insert(category);
    categories = set;
    return;
  }
  set.insert(category);
  categories = set;
  privacyEnabled = true;
}

std::optional<PrivacyPreset> Preferences::activePreset() const {
  if (!privacyEnabled()) return PrivacyPreset::off;
  for (auto preset : {PrivacyPreset::balanced, PrivacyPreset::strict, PrivacyPreset::maximum}) {
    // The sets must be equal: a preset with one category added or removed matches no preset unless
    // it equals another one, and the result is then none.
    if (categories() == presetCategories(preset)) return preset;
  }
  return std::nullopt;
}

bool Preferences::isBlurring(BlurCategory category) const {
  return privacyEnabled() && categories().count(category) != 0;
}

FeatureUI& FeatureUI::shared() {
  static FeatureUI instance;
  return instance;
}

}  // namespace quvo
