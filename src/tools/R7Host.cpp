#include "tools/R7Host.h"

#include "model/AppState.h"
#include "model/FileNames.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/FileManager.h"
#include "platform/JsonText.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"
#include "tools/PdfExporter.h"
#include "tools/R7Sounds.h"
#include "tools/Translator.h"
#include "web/PageCall.h"
#include "web/PageProtocol.h"
#include "web/WebController.h"

#include <gio/gio.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

namespace quvo {

using Json = nlohmann::json;
namespace fs = std::filesystem;
namespace Type = PageProtocol::MessageType;
namespace Field = PageProtocol::Field;

namespace {

constexpr const char* kPartPrefix = ".quvo-r7-";
constexpr const char* kPartSuffix = ".part";
// Tries at a free name before a finished file is given up; far more than a folder holds
// of one name.
constexpr unsigned long kMaxNumberedTries = 10000;

class GioDesktop final : public R7Host::Desktop {
 public:
  void openFolder(const fs::path& folder) override {
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    if (!uri) return;
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
      Log::line(std::string("Quvo: cannot open the folder: ") + (error ? error->message : "no handler"));
    }
    if (error) g_error_free(error);
    g_free(uri);
  }
  void reveal(const fs::path& file) override { FileManager::shared().reveal(file.string()); }
};

R7Host::Desktop*& desktopOverride() {
  static R7Host::Desktop* desktop = nullptr;
  return desktop;
}

// A body field of the expected kind, or none (a field of the wrong kind counts as absent).
std::optional<std::string> text(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
std::optional<bool> flag(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// The request's id as the answers echo it: a text as it is, a number in its decimal form.
std::string requestID(const Json& body) {
  auto it = body.find(Field::id);
  if (it == body.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return it->dump();
  if (it->is_number_float()) {
    const double value = it->get<double>();
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
      return std::to_string(static_cast<long long>(value));
    }
    return it->dump();
  }
  return {};
}

// Base64 of the standard alphabet; characters outside it are skipped. None when what is
// left cannot be Base64 (a lone trailing character, or data after the padding).
std::optional<std::string> decodeBase64(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(in.size() / 4 * 3);
  unsigned buffer = 0;
  int bits = 0;
  std::size_t symbols = 0;
  bool padded = false;
  for (char c : in) {
    if (c == '=') {
      padded = true;
      continue;
    }
    const int v = value(c);
    if (v < 0) continue;
    if (padded) return std::nullopt;
    ++symbols;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  if (symbols % 4 == 1) return std::nullopt;
  return out;
}

std::string systemError(int error) { return g_strerror(error); }

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Moves a file within one folder without ever replacing what is there. Gives 0 or errno.
int moveNoReplace(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS) return error;
  // A file system without the no-replace rename: a hard link fails on an existing name too.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
  ::unlinkat(folder, from.c_str(), 0);
  return 0;
}

}  // namespace

// ---- Desktop --------------------------------------------------------------------------

R7Host::Desktop& R7Host::Desktop::shared() {
  static GioDesktop desktop;
  return desktopOverride() ? *desktopOverride() : desktop;
}
void R7Host::Desktop::setShared(Desktop* desktop) { desktopOverride() = desktop; }

// ---- The host -------------------------------------------------------------------------

R7Host::R7Host(WebController& web, Preferences& prefs, AppState& state, Clock& clock, PdfExporter* pdf,
               Translator* translator)
    : m_web(web), m_prefs(prefs), m_state(state), m_clock(clock), m_pdf(pdf), m_translator(translator) {
  // While a job runs, the page's ordinary downloads (documents it saves itself) go into the
  // job's folder and count in it. The downloads go before this host does.
  if (WebDownloads* downloads = m_web.downloads()) downloads->mediaJob = [this] { return job(); };
}

R7Host::~R7Host() {
  m_lifetime.end();
  if (m_job) closeJob();
}

bool R7Host::handle(const std::string& type, const Json& body) {
  const std::string id = requestID(body);
  if (type == Type::r7HideState) {
    hideStateUpdate(body);
  } else if (type == Type::r7Pdf) {
    savePDF(id, text(body, Field::fileName).value_or(""), text(body, Field::html).value_or(""));
  } else if (type == Type::r7MediaBegin) {
    long long count = 0;
    if (auto it = body.find(Field::count); it != body.end() && it->is_number()) {
      const double value = it->get<double>();
      if (std::isfinite(value)) count = static_cast<long long>(std::clamp(std::trunc(value), -1e15, 1e15));
    }
    mediaBegin(id, text(body, Field::chat).value_or(""), count);
  } else if (type == Type::r7MediaChunk) {
    mediaChunk(id, body);
  } else if (type == Type::r7MediaEnd) {
    mediaEnd(id);
  } else if (type == Type::r7OpenFolder) {
    openFolder(text(body, Field::path).value_or(""));
  } else if (type == Type::r7Translate) {
    translate(id, body);
  } else if (type == Type::r7PlaySound) {
    R7Sounds::play(text(body, Field::name).value_or(""));
  } else {
    return false;
  }
  return true;
}

void R7Host::reply(const Json& answer) {
  WebKitWebView* view = m_web.webView();
  if (!view) return;
  // A file name from the disk may not be valid UTF-8: such bytes are replaced rather than
  // losing the whole answer.
  const std::string json = jsonText(answer);
  evaluateInPage(view, "window.__quvoR7 && window.__quvoR7.reply(" + json + ")");
}

GtkWindow* R7Host::window() const {
  WebKitWebView* view = m_web.webView();
  if (!view) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return top && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// ---- Hiding the open chat ----------------------------------------------------------------

void R7Host::hideStateUpdate(const Json& body) {
  const HideState next{flag(body, Field::list).value_or(false), flag(body, Field::chat).value_or(false)};
  const std::optional<bool> screen = flag(body, Field::screen);
  const std::optional<bool> onScreen = screen ? screen : m_chatOnScreen;
  if (m_hide && *m_hide == next && onScreen == m_chatOnScreen) return;
  m_hide = next;
  m_chatOnScreen = onScreen;
  m_signalHideState.emit();
}

void R7Host::toggleOpenChat(std::function<void(bool)> done) {
  WebKitWebView* view = m_web.webView();
  if (!view) return;
  static const char* kToggle =
      "(function(){var h=window.__quvoR7Hide;if(!h||typeof h.toggle!=='function')return null;"
      "var s=typeof h.tap==='function'?h.tap():(h.toggle('chat'),typeof h.state==='function'?h.state():{});"
      "return s?JSON.stringify(s):null;})()";
  Lifetime::Token alive = m_lifetime.token();
  evaluateInPage(view, kToggle, [this, alive, done = std::move(done)](const PageAnswer& answer) {
    if (alive.expired() || !answer.isText()) {
      done(false);
      return;
    }
    const Json state = Json::parse(answer.text, nullptr, false);
    if (state.is_object() && !state.empty()) hideStateUpdate(state);
    refreshChatOnScreen();
    done(true);
  });
}

void R7Host::refreshChatOnScreen() {
  WebKitWebView* view = m_web.webView();
  if (!view) return;
  static const char* kAsk =
      "(function(){var h=window.__quvoR7Hide;return h&&typeof h.chatOnScreen==='function'?!!h.chatOnScreen():null;})()";
  Lifetime::Token alive = m_lifetime.token();
  evaluateInPage(view, kAsk, [this, alive](const PageAnswer& answer) {
    if (alive.expired()) return;
    std::optional<bool> next;
    if (answer.kind == PageAnswer::Kind::boolean) next = answer.boolean;
    if (next == m_chatOnScreen) return;
    m_chatOnScreen = next;
    m_signalHideState.emit();
  });
}

// ---- Opening a saved file's folder ---------------------------------------------------------

void R7Host::openFolder(const std::string& path) {
  if (path.empty()) return;
  const fs::path raw(path);
  // Only absolute paths: a relative one would be read against whatever folder the
  // program happens to run in.
  if (!raw.is_absolute()) return;
  const fs::path normal = raw.lexically_normal();
  fs::path key = normal;
  if (key.has_filename() == false && key != key.root_path()) key = key.parent_path();
  const bool allowed = m_known.count(key.string()) || m_known.count(key.parent_path().string());
  if (!allowed) return;
  // A link is never followed: it could lead anywhere.
  struct stat info {};
  if (::lstat(key.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    Desktop::shared().openFolder(key);
  } else if (S_ISREG(info.st_mode)) {
    // A file is shown in its folder, never opened.
    Desktop::shared().reveal(key);
  }
}

// ---- Chat export to PDF --------------------------------------------------------------------

void R7Host::savePDF(const std::string& id, const std::string& fileName, const std::string& html) {
  if (!m_pdf) {
    reply({{Field::id, id}, {Field::ok, false}, {Field::error, "unavailable"}});
    return;
  }
  if (html.empty()) {
    reply({{Field::id, id}, {Field::ok, false}, {Field::error, "empty"}});
    return;
  }
  const std::string title = FileNames::cleanName(fileName, L::t("WhatsApp Chat"));
  Lifetime::Token alive = m_lifetime.token();
  m_pdf->exportChat(window(), html, title, [this, alive, id](const PdfExporter::Result& result) {
    if (alive.expired()) return;
    if (result.path) {
      const std::string path = result.path->lexically_normal().string();
      m_known.insert(path);
      reply({{Field::id, id}, {Field::ok, true}, {Field::path, path}});
    } else if (result.cancelled) {
      reply({{Field::id, id}, {Field::ok, false}, {Field::cancelled, true}});
    } else {
      reply({{Field::id, id}, {Field::ok, false}, {Field::error, result.error.empty() ? "render" : result.error}});
    }
  });
}

// ---- Translation ---------------------------------------------------------------------------

void R7Host::translate(const std::string& id, const Json& body) {
  std::vector<std::string> texts;
  if (auto it = body.find(Field::texts); it != body.end() && it->is_array()) {
    for (const auto& item : *it) texts.push_back(item.is_string() ? item.get<std::string>() : std::string());
  }
  const std::string to = text(body, Field::to).value_or(m_prefs.language() == "ar" ? "ar" : "en");
  const std::optional<std::string> from = text(body, Field::from);
  if (!m_translator) {
    reply({{Field::id, id}, {Field::ok, false}, {Field::error, "unavailable"}});
    return;
  }
  Lifetime::Token alive = m_lifetime.token();
  m_translator->translate(id, texts, to, from, [this, alive](const Json& answer) {
    if (!alive.expired()) reply(answer);
  });
}

// ---- Saving a chat's media -----------------------------------------------------------------

fs::path R7Host::downloads() { return Paths::downloads(); }

std::string R7Host::stamp(double secondsSince1970) {
  const std::time_t time = static_cast<std::time_t>(std::floor(secondsSince1970));
  std::tm local{};
  localtime_r(&time, &local);
  char buffer[64];  // room for any year the calendar gives
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

std::string R7Host::ext(const std::optional<std::string>& mime) {
  if (!mime) return {};
  std::string type = mime->substr(0, mime->find(';'));
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!type.empty() && space(type.back())) type.pop_back();
  while (!type.empty() && space(type.front())) type.erase(type.begin());
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The type names a file of the MIME database: nothing but a plain "media/subtype".
  static const std::regex kType("^[a-z0-9][a-z0-9!#$&^_.+-]*/[a-z0-9][a-z0-9!#$&^_.+-]*$");
  if (!std::regex_match(type, kType) || type.find("..") != std::string::npos) return {};
  if (gchar* known = g_content_type_from_mime_type(type.c_str())) {
    type = known;
    g_free(known);
  }
  if (!std::regex_match(type, kType) || type.find("..") != std::string::npos) return {};
  // The database lists a type's name patterns with the preferred one first.
  static const std::regex kGlob(R"re(<glob\b[^>]*\bpattern="\*\.([A-Za-z0-9_+-]+)")re");
  std::vector<std::string> dirs{g_get_user_data_dir()};
  for (const gchar* const* d = g_get_system_data_dirs(); d && *d; ++d) dirs.emplace_back(*d);
  for (const auto& dir : dirs) {
    std::ifstream in(fs::path(dir) / "mime" / (type + ".xml"));
    if (!in) continue;
    std::stringstream contents;
    contents << in.rdbuf();
    const std::string xml = contents.str();
    std::smatch match;
    if (std::regex_search(xml, match, kGlob)) return "." + match[1].str();
    return {};
  }
  return {};
}

void R7Host::mediaBegin(const std::string& id, const std::string& chat, long long count) {
  closeJob();
  const fs::path base = downloads();
  const fs::path proposed = base / FileNames::cleanName(chat, L::t("WhatsApp media"));
  bool created = false;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(proposed, error))) created = fs::create_directories(proposed, error) && !error;

  PagePanels::ChooseFolder request;
  const std::string message = count < 1 ? L::t("Choose the folder for this chat's files.")
                                        : L::fill(L::t("Choose the folder for this chat's {} files."),
                                                  {std::to_string(count)});
  request.title = L::t("Save All Media") + " — " + message;
  request.accept = L::t("Save Here");
  request.cancel = L::t("Cancel");
  request.folder = fs::exists(proposed, error) ? proposed : base;

  Lifetime::Token alive = m_lifetime.token();
  auto done = [this, alive, id, proposed, created](std::optional<fs::path> chosen) {
    if (alive.expired()) return;
    PagePanels::release(std::move(m_panel));
    // The folder this request made goes again when the user put the files elsewhere and
    // nothing but hidden entries is in it.
    std::error_code error;
    if (created && (!chosen || fs::weakly_canonical(*chosen, error) != fs::weakly_canonical(proposed, error))) {
      bool onlyHidden = true;
      std::error_code listing;
      for (const auto& entry : fs::directory_iterator(proposed, listing)) {
        if (entry.path().filename().string().rfind('.', 0) != 0) onlyHidden = false;
      }
      if (!listing && onlyHidden) fs::remove_all(proposed, error);
    }
    if (!chosen) {
      reply({{Field::id, id}, {Field::ok, false}, {Field::cancelled, true}});
      return;
    }
    // Every completion ends whatever job is running, so none is left without its end.
    closeJob();
    const int fd = ::open(chosen->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      reply({{Field::id, id}, {Field::ok, false}, {Field::error, systemError(errno)}});
      return;
    }
    m_job = std::make_unique<Job>();
    m_job->id = id;
    m_job->shared = MediaJob{*chosen, m_clock.now(), 0};
    m_job->folderFD = fd;
    m_known.insert(chosen->lexically_normal().string());
    watchJob();
    reply({{Field::id, id}, {Field::ok, true}, {Field::folder, chosen->string()}});
  };
  if (m_panel) {
    // A request still waiting for its folder is answered as cancelled: its panel goes.
    m_panel.reset();
    reply({{Field::id, m_panelID}, {Field::ok, false}, {Field::cancelled, true}});
  }
  m_panelID = id;
  m_panel = PagePanels::shared().chooseFolder(window(), request, std::move(done));
}

void R7Host::chunkFailed(const std::string& id, const std::string& name, const std::string& error) {
  dropPart(name);
  reply({{Field::id, id}, {Field::name, name}, {Field::ok, false}, {Field::error, error}});
}

void R7Host::mediaChunk(const std::string& id, const Json& body) {
  const std::string name = text(body, Field::name).value_or("");
  if (!m_job || m_job->id != id) {
    reply({{Field::id, id}, {Field::name, name}, {Field::ok, false}, {Field::error, "no-job"}});
    return;
  }
  m_job->shared.touched = m_clock.now();
  const bool last = flag(body, Field::last).value_or(false);
  bool first = true;
  if (auto it = body.find(Field::seq); it != body.end() && it->is_number()) {
    first = std::trunc(it->get<double>()) == 0;
  }
  std::string data = text(body, Field::data).value_or("");
  if (data.rfind("data:", 0) == 0) {
    if (auto comma = data.find(','); comma != std::string::npos) data.erase(0, comma + 1);
  }
  // Bounded before decoding: Base64 carries three bytes in four characters.
  if (data.size() / 4 * 3 > PageProtocol::Limit::chunkBytes + 3) return chunkFailed(id, name, "too-large");
  const auto bytes = decodeBase64(data);
  if (!bytes) return chunkFailed(id, name, "data");
  if (bytes->size() > PageProtocol::Limit::chunkBytes) return chunkFailed(id, name, "too-large");

  auto part = m_job->parts.find(name);
  if (first) {
    // A file starts again from its first piece.
    dropPart(name);
    if (m_job->parts.size() >= PageProtocol::Limit::openParts) return chunkFailed(id, name, "too-large");
    const std::string file = kPartPrefix + Uuid::random() + kPartSuffix;
    const int fd = ::openat(m_job->folderFD, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return chunkFailed(id, name, systemError(errno));
    part = m_job->parts.emplace(name, Part{file, fd}).first;
  } else if (part == m_job->parts.end()) {
    // Without its first piece the file would be saved cut short: refused.
    return chunkFailed(id, name, "no-start");
  }
  if (!writeAll(part->second.fd, *bytes)) return chunkFailed(id, name, systemError(errno));
  if (!last) return;

  Part done = part->second;
  m_job->parts.erase(part);
  if (::close(done.fd) != 0) {
    const int error = errno;
    ::unlinkat(m_job->folderFD, done.file.c_str(), 0);
    return chunkFailed(id, name, systemError(error));
  }
  std::optional<std::string> mime = text(body, Field::mime);
  const std::string wanted =
      FileNames::cleanName(name, "WhatsApp " + stamp(m_clock.now()) + ext(mime));
  int error = EEXIST;
  std::string final;
  for (unsigned long n = 1; n <= kMaxNumberedTries && error == EEXIST; ++n) {
    final = FileNames::numbered(wanted, n);
    error = moveNoReplace(m_job->folderFD, done.file, final);
  }
  if (error != 0) {
    ::unlinkat(m_job->folderFD, done.file.c_str(), 0);
    return chunkFailed(id, name, systemError(error));
  }
  m_job->shared.saved += 1;
  reply({{Field::id, id},
         {Field::name, name},
         {Field::ok, true},
         {Field::file, final},
         {Field::path, (m_job->shared.folder / final).string()}});
}

void R7Host::mediaEnd(const std::string& id) {
  if (!m_job || m_job->id != id) {
    reply({{Field::id, id}, {Field::ok, false}, {Field::error, "no-job"}});
    return;
  }
  const fs::path folder = m_job->shared.folder;
  const int saved = m_job->shared.saved;
  closeJob();
  if (saved > 0) {
    m_state.showToast(L::fill(L::t("Saved {} files to {}"), {std::to_string(saved), folder.filename().string()}),
                      "folder-download-symbolic", folder.string());
  }
  reply({{Field::id, id}, {Field::ok, true}, {Field::folder, folder.string()}, {Field::saved, saved}});
}

void R7Host::dropPart(const std::string& name) {
  if (!m_job) return;
  auto it = m_job->parts.find(name);
  if (it == m_job->parts.end()) return;
  ::close(it->second.fd);
  ::unlinkat(m_job->folderFD, it->second.file.c_str(), 0);
  m_job->parts.erase(it);
}

void R7Host::closeJob() {
  if (!m_job) return;
  for (auto& [name, part] : m_job->parts) {
    ::close(part.fd);
    ::unlinkat(m_job->folderFD, part.file.c_str(), 0);
  }
  if (m_job->folderFD >= 0) ::close(m_job->folderFD);
  m_job.reset();
  m_jobTimer.cancel();
}

void R7Host::watchJob() {
  m_jobTimer.cancel();
  Lifetime::Token alive = m_lifetime.token();
  m_jobTimer = m_clock.every(kJobTickSeconds, [this, alive] {
    if (alive.expired() || !m_job) return;
    if (m_clock.now() - m_job->shared.touched > kJobIdleSeconds) closeJob();
  });
}

}  // namespace quvo
