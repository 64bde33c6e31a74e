#include "tools/R7Host.h"

#include "model/AppState.h"
#include "model/Bidi.h"
#include "model/FileNames.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "model/ShowInFolder.h"
#include "platform/FileManager.h"
#include "platform/JsonText.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"
#include "tools/PdfExporter.h"
#include "tools/PdfMaker.h"
#include "tools/R7Sounds.h"
#include "tools/Translator.h"
#include "web/PageChannel.h"
#include "web/PageProtocol.h"

#include <gio/gio.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <dirent.h>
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
#include <sstream>
#include <string_view>

namespace quvo {

using Json = nlohmann::json;
namespace fs = std::filesystem;
namespace Type = PageProtocol::MessageType;
namespace Field = PageProtocol::Field;

namespace {

constexpr const char* kPartPrefix = ".quvo-r7-";
constexpr const char* kPartSuffix = ".part";

// A part file's name as a job makes it: the prefix, a UUID, the suffix.
bool partName(std::string_view name) {
  const std::string_view prefix = kPartPrefix, suffix = kPartSuffix;
  if (name.size() != prefix.size() + 36 + suffix.size()) return false;
  if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix) return false;
  return Uuid::canonical(name.substr(prefix.size(), 36)).has_value();
}

// The folders that hold parts of running jobs, of every number, each as often as jobs
// write there; kept on disk (as hexadecimal bytes, a folder a line, so no name is bent) for
// the start after a crash.
std::map<std::string, int>& partFolders() {
  static std::map<std::string, int> folders;
  return folders;
}

void writePartFolders() {
  std::string text;
  static constexpr char kHex[] = "0123456789abcdef";
  for (const auto& [folder, uses] : partFolders()) {
    for (unsigned char c : folder) {
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
    text += '\n';
  }
  const fs::path file = R7Host::partFoldersFile();
  std::error_code ec;
  if (text.empty()) {
    fs::remove(file, ec);
    return;
  }
  fs::create_directories(file.parent_path(), ec);
  const std::string error = Paths::writeFileAtomically(file, text, 0600);
  if (!error.empty()) Log::line("Quvo R7: the list of media folders could not be kept: " + error);
}

void rememberPartFolder(const fs::path& folder) {
  if (partFolders()[folder.string()]++ == 0) writePartFolders();
}

void forgetPartFolder(const fs::path& folder) {
  auto it = partFolders().find(folder.string());
  if (it == partFolders().end()) return;
  if (--it->second > 0) return;
  partFolders().erase(it);
  writePartFolders();
}

// Removes the part files a job left in a folder: plain files of this user with a part's
// name, never through a link.
void removeParts(const fs::path& path) {
  const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (!dir && copy >= 0) ::close(copy);
  std::vector<std::string> parts;
  if (dir) {
    while (dirent* entry = ::readdir(dir)) {
      if (partName(entry->d_name)) parts.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  for (const auto& name : parts) {
    struct stat info;
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == ::geteuid()) {
      ::unlinkat(folder, name.c_str(), 0);
    }
  }
  ::close(folder);
}

// Tries at a free name before a finished file is given up; far more than a folder holds
// of one name.
constexpr unsigned long kMaxNumberedTries = 10000;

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

// ---- The host -------------------------------------------------------------------------

R7Host::R7Host(const PageToolsSite& site, Preferences& prefs, AppState& state, Clock& clock, PagePanels& panels,
               FileManager& files, R7Sounds::Player& sounds, PdfExporter* pdf, Translator* translator)
    : m_channel(site.channel),
      m_prefs(prefs),
      m_state(state),
      m_clock(clock),
      m_panels(panels),
      m_files(files),
      m_sounds(sounds),
      m_pdf(pdf),
      m_translator(translator) {
  // While a job runs, the page's ordinary downloads (documents it saves itself) go into the
  // job's folder and count in it. The downloads go before this host does.
  if (site.downloads) site.downloads->mediaJob = [this] { return job(); };
  m_lockedChanged = m_state.locked.signalChanged().connect(sigc::mem_fun(*this, &R7Host::blockedChanged));
  m_panicChanged = m_state.panic.signalChanged().connect(sigc::mem_fun(*this, &R7Host::blockedChanged));
}

R7Host::~R7Host() {
  m_lifetime.end();
  m_lockedChanged.disconnect();
  m_panicChanged.disconnect();
  m_panel.reset();
  if (m_panelDropped) m_panelDropped();
  if (m_job) closeJob();
}

// ---- Panels ----------------------------------------------------------------------------

bool R7Host::answeredInstead(const std::string& id) {
  // Nothing of the page tools shows over the lock or the panic cover: not the chat's name
  // in a panel, not the user's folders.
  if (m_state.blocked()) {
    reply({{Field::id, id}, {Field::ok, false}, {Field::cancelled, true}});
    return true;
  }
  // One panel per page at a time; a page asking for fifty gets one.
  if (m_panel) {
    reply({{Field::id, id}, {Field::ok, false}, {Field::error, "busy"}});
    return true;
  }
  return false;
}

void R7Host::blockedChanged() {
  if (m_state.blocked()) closePanel();
}

void R7Host::closePanel() {
  if (!m_panel) return;
  m_panel.reset();
  if (auto dropped = std::move(m_panelDropped)) dropped();
  m_panelDropped = nullptr;
  reply({{Field::id, m_panelID}, {Field::ok, false}, {Field::cancelled, true}});
}

void R7Host::panelAnswered() {
  PagePanels::release(std::move(m_panel));
  m_panelDropped = nullptr;
}

void R7Host::handle(const ToolsRequest& request) {
  namespace P = PageProtocol;
  std::visit(Overloaded{
                 [this](const P::HideReport& r) { hideStateUpdate(r); },
                 [this](const P::ExportPdf& r) { savePDF(r.id, r.fileName, r.html); },
                 [this](const P::MediaBegin& r) { mediaBegin(r.id, r.chat, r.count); },
                 [this](const P::MediaChunk& r) { mediaChunk(r); },
                 [this](const P::MediaEnd& r) { mediaEnd(r.id); },
                 [this](const P::OpenFolder& r) { openFolder(r.path); },
                 [this](const P::Translate& r) { translate(r); },
                 [this](const P::PlaySound& r) { m_sounds.play(r.name); },
                 [this, &request](const P::Refused& r) {
                   // A piece that could not be read: its file's earlier pieces go, so no
                   // file is ever saved without it.
                   if (r.type == Type::r7MediaChunk && r.name && m_job && m_job->id == r.id) dropPart(*r.name);
                   if (auto answer = P::failure(request, r.error)) reply(*answer);
                 },
             },
             request);
}

void R7Host::reply(const Json& answer) {
  // A file name from the disk may not be valid UTF-8: the channel's writer replaces such
  // bytes rather than losing the whole answer.
  m_channel.call(PageCall::toolsReply, answer);
}

GtkWindow* R7Host::window() const {
  WebKitWebView* view = m_channel.view();
  if (!view) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return top && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// ---- Hiding the open chat ----------------------------------------------------------------

void R7Host::hideStateUpdate(const PageProtocol::HideReport& report) {
  const HideState next{report.list, report.chat};
  const std::optional<bool> onScreen = report.screen ? report.screen : m_chatOnScreen;
  if (m_hide && *m_hide == next && onScreen == m_chatOnScreen) return;
  m_hide = next;
  m_chatOnScreen = onScreen;
  m_signalHideState.emit();
}

void R7Host::toggleOpenChat(std::function<void(bool)> done) {
  if (!m_channel.view()) return;
  Lifetime::Token alive = m_lifetime.token();
  m_channel.call(PageCall::toggleOpenChat, nullptr, [this, alive, done = std::move(done)](const PageAnswer& answer) {
    if (alive.expired()) return;
    // No state: the page has no hide tools, or no chat is open and it did nothing.
    const std::optional<Json> state =
        answer.kind == PageAnswer::Kind::object ? JsonText::read(answer.text) : std::nullopt;
    if (!state || !state->is_object()) {
      done(false);
      return;
    }
    // The page's own answer; a value of another kind counts as absent.
    auto flag = [&](const char* key) -> std::optional<bool> {
      auto it = state->find(key);
      return it != state->end() && it->is_boolean() ? std::optional<bool>(it->get<bool>()) : std::nullopt;
    };
    if (!state->empty()) {
      hideStateUpdate({flag(Field::list).value_or(false), flag(Field::chat).value_or(false), flag(Field::screen)});
    }
    done(true);
  });
}

// ---- Opening a saved file's folder ---------------------------------------------------------

void R7Host::openFolder(const std::string& path) {
  // A file manager's window would show the folder over the lock.
  if (path.empty() || m_state.blocked()) return;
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
    // A desktop without a file manager would otherwise leave the click without a word: the
    // user is told where the files are instead, the path reading left to right in either
    // language.
    if (!m_files.openFolder(key.string())) {
      m_state.showToast(L::fill(L::t("No file manager could show the folder. The files are in {}"),
                                {Bidi::leftToRight(key.string())}),
                        "dialog-warning-symbolic");
    }
  } else if (S_ISREG(info.st_mode)) {
    // A file is shown in its folder, never opened.
    showInFolder(m_files, m_state, key.string());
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
  if (answeredInstead(id)) return;
  // The exporter makes the name safe and falls back to "WhatsApp chat" itself.
  Lifetime::Token alive = m_lifetime.token();
  auto answered = [this, alive](bool chosen) {
    if (alive.expired()) return;
    panelAnswered();
    if (chosen) m_signalExportWait.emit();
  };
  m_panelID = id;
  m_panel = m_pdf->exportChat(window(), html, fileName, answered, [this, alive, id](const PdfExporter::Result& result) {
    if (alive.expired()) return;
    if (result.path) {
      const std::string path = result.path->lexically_normal().string();
      m_known.insert(path);
      reply({{Field::id, id}, {Field::ok, true}, {Field::path, path}});
      m_signalExportSaved.emit(path);
    } else if (result.cancelled) {
      reply({{Field::id, id}, {Field::ok, false}, {Field::cancelled, true}});
    } else {
      reply({{Field::id, id}, {Field::ok, false}, {Field::error, result.error.empty() ? "render" : result.error}});
      m_signalExportFailed.emit();
    }
  });
}

// ---- Translation ---------------------------------------------------------------------------

void R7Host::translate(const PageProtocol::Translate& request) {
  if (!m_translator) {
    reply({{Field::id, request.id}, {Field::ok, false}, {Field::error, "unavailable"}});
    return;
  }
  const std::string to = request.to.value_or(m_prefs.language() == "ar" ? "ar" : "en");
  Lifetime::Token alive = m_lifetime.token();
  m_translator->translate(request.id, request.texts, to, request.from, [this, alive](const Json& answer) {
    if (!alive.expired()) reply(answer);
  });
}

// ---- Saving a chat's media -----------------------------------------------------------------

fs::path R7Host::downloads() { return Paths::downloads(); }

fs::path R7Host::partFoldersFile() { return Paths::cache() / "Quvo" / "media-part-folders"; }

void R7Host::clearLeftovers() {
  std::ifstream in(partFoldersFile());
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.size() % 2 != 0) continue;
    std::string folder;
    bool ok = true;
    for (std::size_t i = 0; i < line.size() && ok; i += 2) {
      const auto high = g_ascii_xdigit_value(line[i]), low = g_ascii_xdigit_value(line[i + 1]);
      ok = high >= 0 && low >= 0;
      folder += static_cast<char>(high * 16 + low);
    }
    if (ok && fs::path(folder).is_absolute()) removeParts(folder);
  }
  in.close();
  // Jobs of this run list their folders anew.
  std::error_code ec;
  if (partFolders().empty()) fs::remove(partFoldersFile(), ec);
  WebDownloads::emptyPrivateFolder(PdfMaker::kPrintFolder);
  WebDownloads::emptyPrivateFolder(WebDownloads::kCaptureFolderName);
}

std::string R7Host::stamp(double secondsSince1970) {
  const std::time_t time = static_cast<std::time_t>(std::floor(secondsSince1970));
  std::tm local{};
  localtime_r(&time, &local);
  char buffer[64];  // room for any year the calendar gives
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

namespace {

bool lowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool typeCharacter(char c) {
  return lowerOrDigit(c) || c == '!' || c == '#' || c == '$' || c == '&' || c == '^' || c == '_' || c == '.' ||
         c == '+' || c == '-';
}

// A type as the MIME database names its files: "media/subtype" of lower-case letters,
// digits and the marks the standard allows, each half starting with a letter or digit, no
// "..", not longer than the standard's two halves together.
bool plainType(const std::string& type) {
  const std::size_t slash = type.find('/');
  if (type.size() > 255 || slash == std::string::npos || slash + 1 >= type.size()) return false;
  if (type.find("..") != std::string::npos || type.find('/', slash + 1) != std::string::npos) return false;
  if (!lowerOrDigit(type[0]) || !lowerOrDigit(type[slash + 1])) return false;
  for (std::size_t i = 0; i < type.size(); ++i) {
    if (i != slash && !typeCharacter(type[i])) return false;
  }
  return true;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The extension of the first name pattern "*.ext" among the <glob> elements of a type's
// file in the MIME database, which lists the preferred one first. Read by hand, in one pass.
std::string firstGlobExtension(const std::string& xml) {
  static constexpr std::string_view kPattern = "pattern=\"*.";
  std::size_t at = 0;
  while ((at = xml.find("<glob", at)) != std::string::npos) {
    const std::size_t inside = at + 5;
    const std::size_t end = xml.find('>', inside);
    if (end == std::string::npos) break;
    at = end;
    if (inside >= end || !(space(xml[inside]) || xml[inside] == '/')) continue;  // <glob-deleteall/> and the like
    const std::string_view tag(xml.data() + inside, end - inside);
    for (std::size_t p = tag.find(kPattern); p != std::string_view::npos; p = tag.find(kPattern, p + 1)) {
      if (p == 0 || !space(tag[p - 1])) continue;
      std::size_t e = p + kPattern.size();
      const std::size_t start = e;
      while (e < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[e])) || tag[e] == '_' || tag[e] == '+' ||
                                tag[e] == '-')) {
        ++e;
      }
      if (e > start && e < tag.size() && tag[e] == '"') return "." + std::string(tag.substr(start, e - start));
      break;
    }
  }
  return {};
}

}  // namespace

std::string R7Host::ext(const std::optional<std::string>& mime) {
  if (!mime || mime->size() > PageProtocol::Limit::mime) return {};
  std::string type = mime->substr(0, mime->find(';'));
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!type.empty() && blank(type.back())) type.pop_back();
  while (!type.empty() && blank(type.front())) type.erase(type.begin());
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!plainType(type)) return {};
  // The database's own name for an alias ("image/jpg" is "image/jpeg").
  if (gchar* known = g_content_type_from_mime_type(type.c_str())) {
    type = known;
    g_free(known);
  }
  if (!plainType(type)) return {};
  std::vector<std::string> dirs{g_get_user_data_dir()};
  for (const gchar* const* d = g_get_system_data_dirs(); d && *d; ++d) dirs.emplace_back(*d);
  for (const auto& dir : dirs) {
    std::ifstream in(fs::path(dir) / "mime" / (type + ".xml"));
    if (!in) continue;
    std::stringstream contents;
    contents << in.rdbuf();
    return firstGlobExtension(contents.str());
  }
  return {};
}

void R7Host::mediaBegin(const std::string& id, const std::string& chat, long long count) {
  if (answeredInstead(id)) return;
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

  // The folder this request made goes again when the user put the files elsewhere, or the
  // panel went without an answer, and nothing but hidden entries is in it.
  auto tidy = [proposed, created](const std::optional<fs::path>& chosen) {
    std::error_code error;
    if (!created || (chosen && fs::weakly_canonical(*chosen, error) == fs::weakly_canonical(proposed, error))) return;
    bool onlyHidden = true;
    std::error_code listing;
    for (const auto& entry : fs::directory_iterator(proposed, listing)) {
      if (entry.path().filename().string().rfind('.', 0) != 0) onlyHidden = false;
    }
    if (!listing && onlyHidden) fs::remove_all(proposed, error);
  };
  Lifetime::Token alive = m_lifetime.token();
  auto done = [this, alive, id, tidy](std::optional<fs::path> chosen) {
    if (alive.expired()) return;
    panelAnswered();
    tidy(chosen);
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
    rememberPartFolder(m_job->shared.folder);
    m_known.insert(chosen->lexically_normal().string());
    watchJob();
    reply({{Field::id, id}, {Field::ok, true}, {Field::folder, chosen->string()}});
  };
  m_panelID = id;
  m_panelDropped = [tidy] { tidy(std::nullopt); };
  m_panel = m_panels.chooseFolder(window(), request, std::move(done));
}

void R7Host::chunkFailed(const std::string& id, const std::string& name, const std::string& error) {
  dropPart(name);
  reply({{Field::id, id}, {Field::name, name}, {Field::ok, false}, {Field::error, error}});
}

void R7Host::mediaChunk(const PageProtocol::MediaChunk& chunk) {
  const std::string& id = chunk.id;
  const std::string& name = chunk.name;
  if (!m_job || m_job->id != id) {
    reply({{Field::id, id}, {Field::name, name}, {Field::ok, false}, {Field::error, "no-job"}});
    return;
  }
  m_job->shared.touched = m_clock.now();
  const bool first = !chunk.seq || *chunk.seq == 0;
  std::string_view data = chunk.data;
  if (data.substr(0, 5) == "data:") {
    if (auto comma = data.find(','); comma != std::string_view::npos) data.remove_prefix(comma + 1);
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
    part = m_job->parts.emplace(name, Part{file, fd, 0}).first;
  } else if (part == m_job->parts.end()) {
    // Without its first piece the file would be saved cut short: refused.
    return chunkFailed(id, name, "no-start");
  } else if (*chunk.seq != part->second.next) {
    // A piece missing or twice: the file would be saved wrong, so it is not saved at all.
    return chunkFailed(id, name, "order");
  }
  if (!writeAll(part->second.fd, *bytes)) return chunkFailed(id, name, systemError(errno));
  part->second.next += 1;
  if (!chunk.last) return;

  Part done = part->second;
  m_job->parts.erase(part);
  if (::close(done.fd) != 0) {
    const int error = errno;
    ::unlinkat(m_job->folderFD, done.file.c_str(), 0);
    return chunkFailed(id, name, systemError(error));
  }
  // A page's name as it cleans up; without one, the time stamp and the type's extension,
  // numbered before that extension (the stamp's seconds are no extension).
  const std::string cleaned = FileNames::cleanName(name, "");
  const std::string stamped = "WhatsApp " + stamp(m_clock.now());
  const std::string extension = cleaned.empty() ? ext(chunk.mime) : std::string();
  int error = EEXIST;
  std::string final;
  for (unsigned long n = 1; n <= kMaxNumberedTries && error == EEXIST; ++n) {
    final = !cleaned.empty() ? FileNames::numbered(cleaned, n)
            : n == 1         ? stamped + extension
                             : stamped + " " + std::to_string(n) + extension;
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
  forgetPartFolder(m_job->shared.folder);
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
