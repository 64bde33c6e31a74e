/*
 * Fills the page scripts with the settings, hands them to WebKit as user scripts for coming
 * documents, and drives the page already loaded through its channel. attach() comes first, since
 * it sets the channel and content manager that the other steps use. After that, sync() compares
 * the settings' JSON text with the text last installed, reinstalls on a difference and ends in
 * push(), which sends the settings together with the run state. ensureInjected() probes the loaded
 * page, and handleProbe() runs the lost pieces there and pushes again. Resource texts, page-tools
 * files and the launch secret are built once per process and shared by the engines.
 */
#include "web/PrivacyEngine.h"

#include "model/AppState.h"
#include "model/FontChoice.h"
#include "model/HexColor.h"
#include "model/Preferences.h"
#include "model/Wallpaper.h"
#include "platform/JsonText.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "web/PageProtocol.h"
#include "web/WebClient.h"

#include <webkit2/webkit2.h>

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>

namespace quvo {

using Json = nlohmann::json;
namespace SettingKey = PageProtocol::Setting;
namespace LiveKey = PageProtocol::Live;
namespace ThemeKey = PageProtocol::Theme;

namespace {

// Reads one page resource; a missing one is logged (once per process, since each is read
// once) and gives the empty text.
std::string resource(const std::string& name, const std::string& type) {
  if (auto text = Resources::read(name + "." + type)) return *text;
  Log::line("Quvo: missing resource " + name + "." + type);
  return {};
}

// The member initialisers do the reading, so constructing one Sources loads the whole set at once.
// A resource that could not be read stays an empty string, which isHealthy() and pageScripts()
// test for.
struct Sources {
  std::string protocol = resource("page-protocol", "js");
  std::string activity = resource("activity", "js");
  std::string bridge = resource("bridge", "js");
  std::string bridgePage = resource("bridge-page", "js");
  std::string privacyJS = resource("privacy", "js");
  std::string privacyCSS = resource("privacy", "css");
  std::string desk = resource("desk", "js");
  std::string settle = resource("settle", "js");
  std::string pageFile = resource("page-file", "js");
  std::string pageStyle = resource("page-style", "js");
};

const Sources& sources() {
  static const Sources s;
  return s;
}

// The shortest decimal text that reads back as the same number, always with a fraction
// part, the way the wallpaper key has always written its time stamp.
std::string decimal(double value) {
  // to_chars would also write these, but the ".0" step below would then turn "inf" into "inf.0",
  // so they leave early.
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  std::array<char, 64> buffer{};
  // Below 1e16 the digits are written out in full, so 1700000000.5 gives "1700000000.5". From 1e16
  // on the general form may use an exponent, as in "1e+16".
  const auto format = std::fabs(value) < 1e16 ? std::chars_format::fixed : std::chars_format::general;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
  std::string text(buffer.data(), ec == std::errc() ? end : buffer.data());
  // A whole number such as 5 comes out as "5" and becomes "5.0"; text with a point or an exponent
  // is left alone.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// Guards the colours in themeConfig(): text that HexColor cannot parse is left out of the theme
// instead of being sent to the page.
bool validColor(const std::string& text) { return HexColor::hex(text).has_value(); }

constexpr const auto& kPlaceholders = PageProtocol::kPrivacyPlaceholders;

// The bridge and the page's notification wrapper act only on the web client's exact origin,
// and name their events with this launch's secret; they find both written in their source.
constexpr std::string_view kOriginPlaceholder = "/*QUVO_ORIGIN*/''";
// The placeholder covers the comment mark and the empty quotes after it, so the JSON literal,
// which brings its own quotes, replaces the whole expression. The text must match the script's
// source character for character, or fill() leaves it untouched.
constexpr std::string_view kSecretPlaceholder = "/*QUVO_SECRET*/''";

// Filling an empty script gives an empty script, so a bridge resource that could not be read is
// still recognised as empty afterwards.
std::string withOrigin(const std::string& script) {
  return PrivacyEngine::fill(script, {{kOriginPlaceholder, PrivacyEngine::json(WebClient::origin())},
                                      {kSecretPlaceholder, PrivacyEngine::json(PrivacyEngine::launchSecret())}});
}

}  // namespace

// Only copies texts and fills in the origin and secret; nothing reaches WebKit before attach().
// Preferences and AppState are kept as references and must outlive the engine. The weak reference
// has to be initialised here, because attach() sets it and the destructor clears it.
PrivacyEngine::PrivacyEngine(const Preferences& prefs, const AppState& state)
    : m_prefs(prefs),
      m_state(state),
      m_protocolJS(sources().protocol),
      m_bridgeJS(withOrigin(sources().bridge)),
      m_bridgePageJS(withOrigin(sources().bridgePage)),
      m_privacyJS(sources().privacyJS),
      m_privacyCSS(sources().privacyCSS) {
  g_weak_ref_init(&m_controller, nullptr);
}

// GLib keeps the address of m_controller while it points at a live object, so it must be cleared
// before this memory goes away.
PrivacyEngine::~PrivacyEngine() { g_weak_ref_clear(&m_controller); }

// Null before attach() and also when the channel has no view any more. Methods that test it first
// may then use m_channel without a check of their own.
WebKitWebView* PrivacyEngine::webView() const { return m_channel ? m_channel->view() : nullptr; }

void PrivacyEngine::attach(PageChannel& channel, WebKitUserContentManager* controller) {
  m_channel = &channel;
  g_weak_ref_set(&m_controller, controller);
  // The wallpaper key and CSS have to be set before installScripts() below, because
  // privacySource() writes m_wallCSS into the privacy script. The stored key is what sync() later
  // compares with.
  m_lastWallKey = wallKey();
  m_wallCSS = Wallpaper::css(m_prefs);
  // The handler lives in the program's script world: the page's own code and its frames
  // cannot post to it. Registering it again on the same manager changes nothing.
  if (controller) {
    webkit_user_content_manager_register_script_message_handler_in_world(controller, kMessageHandler, kPageWorld);
  }
  installScripts();
}

// The protocol script counts too, since the other scripts read their names from it. The page-side
// bridge, activity, settle, desk and page-tools sources do not count: pageScripts() or r7Files()
// leaves them out when they are empty.
bool PrivacyEngine::isHealthy() const {
  return !m_protocolJS.empty() && !m_bridgeJS.empty() && !m_privacyJS.empty() && !m_privacyCSS.empty();
}

// ---- Page literals ------------------------------------------------------------------

// Bytes that are not UTF-8 (a file name, an edited setting) become U+FFFD: blanking the
// whole value would drop the hidden-chat list from the page's configuration.
std::string PrivacyEngine::json(const nlohmann::json& value) { return JsonText::write(value); }

// ---- Configuration objects ----------------------------------------------------------

Json PrivacyEngine::themeConfig() const {
  // A key is written only when its setting has a usable value, so an absent key means that nothing
  // was chosen. With a "default" wallpaper and no valid colours, only the font can appear.
  Json theme = Json::object();
  const Preferences& p = m_prefs;
  if (validColor(p.accentColor())) theme[ThemeKey::accent] = p.accentColor();
  if (p.wallpaperKind() != "default") {
    // Identifies the wallpaper by kind, gradient, colour and image stamp: "solid", "g1", "#112233"
    // and 5 give "solid|g1|#112233|5.0". The stamp makes a replaced image count as a change. The
    // dim value is not part of the key, so changing it alone reinstalls the scripts but does not
    // reload the wallpaper CSS.
    theme[ThemeKey::wallKey] = p.wallpaperKind() + "|" + p.wallpaperGradient() + "|" + p.wallpaperColor() + "|" +
                            decimal(p.wallpaperImageStamp());
    theme[ThemeKey::dim] = p.wallpaperDim();
    if (p.wallpaperKind() == "solid" && validColor(p.wallpaperColor())) theme[ThemeKey::wallColor] = p.wallpaperColor();
  }
  if (validColor(p.bubbleOutColor())) {
    theme[ThemeKey::bubbleOut] = p.bubbleOutColor();
    // The text colour is derived from the bubble colour, so the two are only ever written
    // together.
    theme[ThemeKey::bubbleOutText] = HexColor::textOn(p.bubbleOutColor());
  }
  if (validColor(p.bubbleInColor())) {
    theme[ThemeKey::bubbleIn] = p.bubbleInColor();
    theme[ThemeKey::bubbleInText] = HexColor::textOn(p.bubbleInColor());
  }
  if (auto choice = fontChoiceFromString(p.fontChoice())) {
    if (auto family = css(*choice, p.customFontName())) theme[ThemeKey::font] = *family;
  }
  return theme;
}

// The object baked into the installed privacy script, whose JSON text also serves as the installed
// signature. A setting added here therefore triggers a reinstall in sync() when it changes.
Json PrivacyEngine::settingsConfig() const {
  const Preferences& p = m_prefs;
  std::vector<std::string> cats;
  for (auto c : p.categories()) cats.emplace_back(toString(c));
  // Sorting makes the array independent of the order categories() gives. Otherwise the same set in
  // another order would change the signature and reinstall the scripts for nothing.
  std::sort(cats.begin(), cats.end());
  return Json{
      {SettingKey::on, p.privacyEnabled()},
      {SettingKey::cats, cats},
      {SettingKey::hover, p.revealOnHover()},
      {SettingKey::blur, p.blurStrength()},
      {SettingKey::delay, p.hoverDelay()},
      {SettingKey::dur, p.animations() ? 220 : 0},
      {SettingKey::css, p.customCSS()},
      {SettingKey::theme, themeConfig()},
      {SettingKey::hidden, p.hiddenChatHashes()},
      {SettingKey::hiddenSalt, p.hiddenChatSalt},
      {SettingKey::fab, p.floatingEye()},
      {SettingKey::lock, p.lockEnabled()},
      {SettingKey::sound, p.notificationSound()},
      {SettingKey::lang, p.language()},
  };
}

// Lays the run state over the settings. These three values are not in settingsConfig(), so a
// change of peek or cover leads to a push but not to a reinstall.
Json PrivacyEngine::liveConfig() const {
  Json live = settingsConfig();
  live[LiveKey::shield] = m_state.coverHidesContent();
  // Peeking counts only while privacy is enabled: with privacy off the value is false even when
  // peeking() or clear() is true.
  live[LiveKey::peek] = (m_state.peeking() || m_state.clear()) && m_prefs.privacyEnabled();
  live[LiveKey::hiddenOn] = !m_state.hiddenChatsRevealed();
  return live;
}

// Reads the key back out of themeConfig() so that it is composed in one place. None stands for the
// "default" wallpaper, which differs from any written key, so switching to or from it is noticed.
std::optional<std::string> PrivacyEngine::wallKey() const {
  const Json theme = themeConfig();
  if (auto it = theme.find(ThemeKey::wallKey); it != theme.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

// ---- Script sources -----------------------------------------------------------------

std::string PrivacyEngine::privacySource(const Json& config) const {
  // Without wallpaper CSS the bare literal null is written, not a quoted string.
  return fillPlaceholders(m_privacyJS, json(config), json(m_privacyCSS), m_wallCSS ? json(*m_wallCSS) : "null");
}

std::string PrivacyEngine::fillPlaceholders(const std::string& script, const std::string& configLiteral,
                                            const std::string& cssLiteral, const std::string& wallLiteral) {
  // The order of kPlaceholders is fixed as configuration, style sheet, wallpaper. Reordering that
  // array without this line would put the literals in the wrong places.
  return fill(script, {{kPlaceholders[0], configLiteral}, {kPlaceholders[1], cssLiteral}, {kPlaceholders[2], wallLiteral}});
}

// Copies the script up to the nearest placeholder, appends its literal and goes on behind the
// placeholder. Inserted text is never searched: with X as "Y" and Y as "2", the script "X+Y"
// becomes "Y+2". A placeholder that occurs several times is replaced at each place. Placeholders
// must not be empty, because the position would then stop advancing.
std::string PrivacyEngine::fill(const std::string& script, const Filling& values) {
  std::size_t extra = 0;
  for (const auto& [placeholder, literal] : values) extra += literal.size();
  std::string out;
  out.reserve(script.size() + extra);
  size_t pos = 0;
  for (;;) {
    size_t best = std::string::npos;
    const Filling::value_type* which = nullptr;
    for (const auto& value : values) {
      const size_t at = script.find(value.first, pos);
      // find() gives npos, the largest value, for a placeholder that does not occur again, so such
      // a one cannot win. When two match at the same place, the earlier pair in the list is taken.
      if (at < best) {
        best = at;
        which = &value;
      }
    }
    if (!which) break;
    out.append(script, pos, best - pos);
    out += which->second;
    pos = best + which->first.size();
  }
  out.append(script, pos, std::string::npos);
  return out;
}

// The file names with their extension are the identities used in the probe: ensureInjected() sends
// them, and handleProbe() looks for them in the answer.
const std::vector<PrivacyEngine::PageFile>& PrivacyEngine::r7Files() {
  static const std::vector<PageFile> files = [] {
    struct Row {
      const char* file;
      const char* name;
      const char* type;
    };
    const std::array<Row, 4> table = {{{"r7.css", "r7", "css"},
                                       {"r7.js", "r7", "js"},
                                       {"r7-extras.css", "r7-extras", "css"},
                                       {"r7-extras.js", "r7-extras", "js"}}};
    std::vector<PageFile> out;
    for (const auto& row : table) {
      auto text = Resources::read(std::string(row.name) + "." + row.type);
      // A file that is absent or empty is not listed, so the probe does not ask the page for it
      // either.
      if (!text || text->empty()) continue;
      std::string source = *text;
      if (std::string(row.type) == "css") {
        // A style sheet cannot run as a script, so its text goes as a string literal into the
        // page-style script. The element id comes from the row name: "r7-extras" gives
        // "quvo-r7-extras-css".
        source = fill(sources().pageStyle, {{"/*QUVO_STYLE*/''", json(*text)},
                                            {"/*QUVO_STYLE_ID*/''", json(std::string("quvo-") + row.name + "-css")}});
      }
      out.push_back({row.file, std::move(source)});
    }
    return out;
  }();
  return files;
}

const std::string& PrivacyEngine::settleSource() { return sources().settle; }

// Sixteen random bytes become 32 hexadecimal digits. The static keeps the outcome, a failure
// included, so the engines share one value and a failed read is not tried again.
const std::string& PrivacyEngine::launchSecret() {
  static const std::string secret = [] {
    unsigned char bytes[16];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on until the buffer is full.
    while (got < sizeof bytes) {
      const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Without the kernel's randomness the hand-over is not made at all: the scripts take
        // no events without a secret.
        Log::line("Quvo: no randomness for the page's hand-over secret; notifications of the page are not taken");
        return std::string();
      }
      got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    // The high half of the byte comes first: 0xAF adds "af", and 0x05 adds "05" with its leading
    // zero.
    for (unsigned char b : bytes) {
      text += kHex[b >> 4];
      text += kHex[b & 15];
    }
    return text;
  }();
  return secret;
}

// A language other than "ar" is given to the page as "en". The newline at the end keeps a closing
// line comment in the prelude from swallowing the first line of the file.
std::string PrivacyEngine::r7Prelude(const std::string& file) const {
  return fill(sources().pageFile, {{"/*QUVO_FILE*/''", json(file)},
                                   {"/*QUVO_LANG*/'en'", json(std::string(m_prefs.language() == "ar" ? "ar" : "en"))}}) +
         "\n";
}

// ---- Installation -------------------------------------------------------------------

std::vector<PrivacyEngine::PageScript> PrivacyEngine::pageScripts(const Json& config) const {
  // WebKit runs the scripts of a world in the order they are added, so the order of this list is
  // part of how the page layer works.
  std::vector<PageScript> scripts;
  // The page's own Notification can only be wrapped from the page's world; everything
  // else runs where the page cannot reach it.
  if (!m_bridgePageJS.empty()) scripts.push_back({m_bridgePageJS, nullptr});
  // The names every other script reads come first, then the count of what our scripts
  // run, which has to see them all start.
  scripts.push_back({m_protocolJS, kPageWorld});
  if (!sources().activity.empty()) scripts.push_back({sources().activity, kPageWorld});
  scripts.push_back({m_bridgeJS, kPageWorld});
  scripts.push_back({privacySource(config), kPageWorld});
  if (!settleSource().empty()) scripts.push_back({settleSource(), kPageWorld});
  if (!sources().desk.empty()) scripts.push_back({sources().desk, kPageWorld});
  for (const auto& file : r7Files()) scripts.push_back({r7Prelude(file.file) + file.source, kPageWorld});
  return scripts;
}

void PrivacyEngine::installScripts() {
  // Taking a weak reference gives a strong one, or null once the manager is gone. The strong one
  // keeps the manager alive during the loop and has to be released at the end.
  auto* controller = static_cast<WebKitUserContentManager*>(g_weak_ref_get(&m_controller));
  if (!controller) return;
  const Json settings = settingsConfig();
  // Stored only when a manager is there to receive the scripts; otherwise sync() goes on seeing a
  // difference and tries again.
  m_installedSignature = json(settings);
  // User scripts pile up on a manager, so without this each reinstall would add a second copy. It
  // also removes scripts that anyone else added to the same manager.
  webkit_user_content_manager_remove_all_scripts(controller);
  for (const auto& page : pageScripts(settings)) {
    // These scripts take effect in documents that start later. The page already loaded is reached
    // through push() and handleProbe() instead.
    WebKitUserScript* script =
        page.world ? webkit_user_script_new_for_world(page.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, page.world, nullptr,
                                                      nullptr)
                   : webkit_user_script_new(page.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(controller, script);
    // The manager holds its own reference after the add, so the one from creation is given back
    // here.
    webkit_user_script_unref(script);
  }
  g_object_unref(controller);
}

void PrivacyEngine::ensureInjected(std::function<void(bool whole)> done) {
  WebKitWebView* view = webView();
  // One probe runs at a time. A second caller is told false at once, which here means not
  // confirmed and does not prove that something is missing.
  if (m_checking) {
    if (done) done(false);
    return;
  }
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!uri || !WebClient::isClientAddress(uri)) {
    if (done) done(true);
    return;
  }

  m_checking = true;
  Json names = Json::array();
  for (const auto& file : r7Files()) names.push_back(file.file);
  // The answer may come after the engine is destroyed. The token shows that before a member is
  // touched, and `done` is then not called.
  Lifetime::Token alive = m_lifetime.token();
  m_channel->probe(names, [this, alive, done = std::move(done)](const PageAnswer& answer) {
    if (alive.expired()) return;
    // Cleared for failed answers too, or a single one would block later probes for good.
    m_checking = false;
    const bool whole = answer.isText() && handleProbe(answer.text);
    if (done) done(whole);
  });
}

// Reads an answer such as "true,false|r7.js,r7.css": the privacy script is there, the bridge is
// not, and two page files are missing. Without a bar no file counts as missing. Unless exactly two
// flags come before the bar, the answer is rejected and nothing is repaired.
bool PrivacyEngine::handleProbe(const std::string& answer) {
  // Empty pieces are dropped, so an empty list after the bar gives no names instead of one empty
  // name.
  auto split = [](const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
      const size_t comma = text.find(',', start);
      const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (!piece.empty()) parts.push_back(piece);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return parts;
  };
  const size_t bar = answer.find('|');
  const std::vector<std::string> flags = split(answer.substr(0, bar));
  const std::vector<std::string> missing = bar == std::string::npos ? std::vector<std::string>{}
                                                                      : split(answer.substr(bar + 1));
  if (flags.size() != 2) return false;
  const bool privacyPresent = flags[0] == "true";
  const bool bridgePresent = flags[1] == "true";

  // The names the scripts read, before any of them runs again; a page that still has them
  // keeps them.
  if (!bridgePresent || !privacyPresent || !missing.empty()) m_channel->run(m_protocolJS);
  if (!bridgePresent) {
    Log::line("Quvo: notification bridge missing from page — injecting");
    // The page-side wrapper goes in before the bridge, the order pageScripts() uses as well.
    m_channel->run(m_bridgePageJS, true);
    m_channel->run(m_bridgeJS);
  }
  if (!privacyPresent) {
    Log::line("Quvo: privacy layer missing from page — injecting");
    // A running page needs the run state at once, so the script starts from liveConfig() and not
    // from the plain settings of an installed script.
    m_channel->run(privacySource(liveConfig()));
  }
  if (!missing.empty()) {
    std::string joined;
    for (const auto& name : missing) joined += (joined.empty() ? "" : ", ") + name;
    Log::line("Quvo R7: page files missing from page — injecting " + joined);
    std::string source;
    // Walking r7Files() and not the answer keeps the fixed file order, whatever order the page
    // named them in, and ignores names that are not ours.
    for (const auto& file : r7Files()) {
      if (std::find(missing.begin(), missing.end(), file.file) != missing.end()) {
        source += r7Prelude(file.file) + file.source + "\n";
      }
    }
    m_channel->run(source);
  }
  if (privacyPresent && bridgePresent && missing.empty()) return true;
  installScripts();
  // The layer put back holds the live object only once this push gives it.
  forgetPushed();
  push();
  return false;
}

// ---- Live updates -------------------------------------------------------------------

void PrivacyEngine::sync() {
  const std::string signature = json(settingsConfig());
  if (signature != m_installedSignature) {
    // The key is part of the theme and so of the signature, which is why testing it inside this
    // branch is enough. The wallpaper must be reloaded before installScripts(), or the new scripts
    // would carry the old CSS.
    if (wallKey() != m_lastWallKey) reloadWallpaper();
    installScripts();
  }
  push();
}

void PrivacyEngine::push() {
  if (!webView()) return;
  // The page already holds an equal object: applying it again would only cost the page a
  // rebuild of its rules.
  const Json live = liveConfig();
  std::string text = json(live);
  if (m_pushed && *m_pushed == text) return;
  m_channel->call(PageCall::setLive, live);
  // Remembered when sent, without waiting for an answer. A page that has since been replaced needs
  // forgetPushed() first, or an equal object is held back.
  m_pushed = std::move(text);
  // Told again after each object that is really sent, so that a new document learns of a pointer
  // that left before it started.
  if (m_pointerAway) m_channel->call(PageCall::pointerLeft);
}

void PrivacyEngine::forgetPushed() { m_pushed.reset(); }

void PrivacyEngine::reloadWallpaper() {
  // The key is stored along with the CSS, so the next sync() does not load the same wallpaper
  // again.
  m_lastWallKey = wallKey();
  m_wallCSS = Wallpaper::css(m_prefs);
  if (m_channel) m_channel->call(PageCall::setWall, m_wallCSS ? Json(*m_wallCSS) : Json(nullptr));
}

// ---- Page calls ---------------------------------------------------------------------

void PrivacyEngine::currentChat(std::function<void(std::optional<CurrentChat>)> completion) {
  if (!webView()) return;
  m_channel->call(PageCall::currentChat, nullptr, [completion = std::move(completion)](const PageAnswer& answer) {
    if (!completion) return;
    // Anything but a JSON object with a string fingerprint is reported as no chat. A missing or
    // wrongly typed phone or group does not spoil the answer: the phone stays empty, and isGroup
    // stays false.
    if (answer.kind != PageAnswer::Kind::object) return completion(std::nullopt);
    const std::optional<Json> doc = JsonText::read(answer.text);
    if (!doc || !doc->is_object()) return completion(std::nullopt);
    auto fp = doc->find("fingerprint");
    if (fp == doc->end() || !fp->is_string()) return completion(std::nullopt);
    CurrentChat chat;
    chat.fingerprint = fp->get<std::string>();
    if (auto phone = doc->find("phone"); phone != doc->end() && phone->is_string()) chat.phone = phone->get<std::string>();
    if (auto group = doc->find("group"); group != doc->end() && group->is_boolean()) chat.isGroup = group->get<bool>();
    completion(chat);
  });
}

void PrivacyEngine::insertText(const std::string& text, std::function<void(bool)> completion) {
  if (!webView()) return;
  m_channel->call(PageCall::insertText, text, [completion = std::move(completion)](const PageAnswer& answer) {
    // Only a boolean true from the page counts as success; an error or another kind of answer
    // gives false.
    if (completion) completion(answer.kind == PageAnswer::Kind::boolean && answer.boolean);
  });
}

void PrivacyEngine::pointerLeft() {
  // Kept even when no channel is attached yet, so that push() can pass it on later.
  m_pointerAway = true;
  if (m_channel) m_channel->call(PageCall::pointerLeft);
}

void PrivacyEngine::pointerEntered() {
  m_pointerAway = false;
  if (m_channel) m_channel->call(PageCall::pointerEntered);
}

void PrivacyEngine::diagnostics(std::function<void(std::optional<std::string>)> completion) {
  if (!webView()) return;
  m_channel->call(PageCall::diagnostics, nullptr, [completion = std::move(completion)](const PageAnswer& answer) {
    if (!completion) return;
    // An error still yields text, with the reason behind a prefix, so the caller can show it. No
    // text comes back only for an answer that is neither an error nor text.
    if (answer.kind == PageAnswer::Kind::error) return completion("Diagnostics failed: " + answer.text);
    completion(answer.isText() ? std::optional<std::string>(answer.text) : std::nullopt);
  });
}

}  // namespace quvo
