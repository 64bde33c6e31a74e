#include "tools/MediaSaver.h"

#include "model/FileNames.h"
#include "platform/MainContext.h"
#include "tools/PartFiles.h"

#include <gio/gio.h>
#include <glib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

namespace quvo {

using Json = nlohmann::json;
namespace fs = std::filesystem;
namespace Field = PageProtocol::Field;

namespace {

// Tries at a free name before a finished file is given up; far more than a folder holds
// of one name.
constexpr unsigned long kMaxNumberedTries = 10000;

// Base64 as the page's btoa() writes it: the standard alphabet in groups of four, "=" only
// as the padding of the last group, and the bits the padding leaves over all zero. Anything
// else is a damaged piece, never one to pass with characters left out. None when it is not
// such Base64.
std::optional<std::string> decodeBase64(std::string_view in) {
  auto symbol = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  };
  if (in.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!in.empty() && in.back() == '=') padding = in[in.size() - 2] == '=' ? 2 : 1;
  for (std::size_t i = 0; i < in.size() - padding; ++i) {
    if (!symbol(in[i])) return std::nullopt;
  }
  std::string out(in.size() / 4 * 3 + 3, '\0');
  gint state = 0;
  guint save = 0;
  const gsize written =
      g_base64_decode_step(in.data(), in.size(), reinterpret_cast<guchar*>(out.data()), &state, &save);
  out.resize(written);
  // What the last group's padding leaves over must be zero: otherwise no encoder wrote the
  // text, and something in it changed.
  if (padding > 0) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto last = kAlphabet.find(in[in.size() - padding - 1]);
    if ((last & (padding == 2 ? 0x0F : 0x03)) != 0) return std::nullopt;
  }
  return out;
}

std::string systemError(int error) { return g_strerror(error); }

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

std::string MediaSaver::stamp(double secondsSince1970) {
  const std::time_t time = static_cast<std::time_t>(std::floor(secondsSince1970));
  std::tm local{};
  localtime_r(&time, &local);
  char buffer[64];  // room for any year the calendar gives
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

std::string MediaSaver::ext(const std::optional<std::string>& mime) {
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

// ---- The job's thread -------------------------------------------------------------------
//
// Everything that touches the disk for a job runs on its thread, in the order the page's
// pieces came: making the folder, creating, writing, closing and naming the parts, and
// removing them. The main loop hands tasks over and hears how each went.

// What the main loop hears of a task.
struct MediaSaver::Outcome {
  unsigned long job = 0;
  std::string name;           // the page's name of the file
  unsigned long part = 0;     // which of the files of that name
  long long seq = 0;
  bool last = false;
  std::string error;          // "" when the piece was written
  std::string file;           // the finished file's name
  bool closed = false;        // the job's end: its thread is done
};

namespace {

struct Task {
  enum class Kind { write, drop, close };
  Kind kind = Kind::write;
  std::string name;
  unsigned long part = 0;
  bool first = false;
  bool last = false;
  long long seq = 0;
  std::string data;       // Base64 from `from` on
  std::size_t from = 0;
  std::optional<std::string> mime;
  double now = 0;         // for the name of a file that comes without one
};

}  // namespace

struct MediaSaver::Worker : std::enable_shared_from_this<Worker> {
  unsigned long job = 0;
  fs::path folderPath;
  Lifetime::Token alive;
  MediaSaver* saver = nullptr;

  // Handed over between the threads.
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Task> tasks;

  // The thread's own.
  int parent = -1;           // the folder that holds the job's folder
  std::string folderName;    // the job's folder in `parent`; empty when it is `parent` itself
  int folder = -1;           // the job's folder, once made
  bool madeFolder = false;   // this job made it (and takes it away again when it kept nothing there)
  // The mode a finished file takes: a download's, 0666 less the process's mask, read once
  // when the job starts. A part stays private while it is written.
  mode_t fileMode = 0644;
  struct Open {
    std::string file;
    int fd = -1;
  };
  std::map<unsigned long, Open> parts;

  ~Worker() {
    for (auto& [key, part] : parts) ::close(part.fd);
    if (folder >= 0) ::close(folder);
    if (parent >= 0) ::close(parent);
  }

  void push(Task task) {
    {
      std::lock_guard<std::mutex> hold(lock);
      tasks.push_back(std::move(task));
    }
    wake.notify_one();
  }

  void run() {
    for (;;) {
      Task task;
      {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [this] { return !tasks.empty(); });
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      switch (task.kind) {
        case Task::Kind::write:
          post(write(std::move(task)));
          break;
        case Task::Kind::drop:
          drop(task.part);
          break;
        case Task::Kind::close: {
          for (auto& [key, part] : parts) {
            ::close(part.fd);
            ::unlinkat(folder, part.file.c_str(), 0);
          }
          parts.clear();
          // A folder this job made and kept nothing in goes again (only when empty).
          if (madeFolder) ::unlinkat(parent, folderName.c_str(), AT_REMOVEDIR);
          Outcome closed;
          closed.job = job;
          closed.closed = true;
          post(std::move(closed));
          return;
        }
      }
    }
  }

  void drop(unsigned long key) {
    auto it = parts.find(key);
    if (it == parts.end()) return;
    ::close(it->second.fd);
    ::unlinkat(folder, it->second.file.c_str(), 0);
    parts.erase(it);
  }

  // The job's folder, made when the first file goes there. Gives 0 or errno.
  int ensureFolder() {
    if (folder >= 0) return 0;
    if (folderName.empty()) {
      folder = ::fcntl(parent, F_DUPFD_CLOEXEC, 0);
      return folder >= 0 ? 0 : errno;
    }
    if (::mkdirat(parent, folderName.c_str(), 0777) == 0) madeFolder = true;
    else if (errno != EEXIST) return errno;
    folder = ::openat(parent, folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return folder >= 0 ? 0 : errno;
  }

  Outcome write(Task task) {
    Outcome out;
    out.job = job;
    out.name = task.name;
    out.part = task.part;
    out.seq = task.seq;
    out.last = task.last;
    auto failed = [&](std::string error) {
      drop(task.part);
      out.error = std::move(error);
      return out;
    };
    if (task.first) {
      if (const int error = ensureFolder()) return failed(systemError(error));
      Open part;
      if (const int error = PartFiles::createPart(folder, part.file, part.fd)) return failed(systemError(error));
      parts[task.part] = part;
    }
    auto it = parts.find(task.part);
    // Its file failed at an earlier piece, which said so; this one cannot make it whole.
    if (it == parts.end()) return failed("no-start");
    const auto bytes = decodeBase64(std::string_view(task.data).substr(task.from));
    std::string().swap(task.data);
    if (!bytes) return failed("data");
    if (bytes->size() > PageProtocol::Limit::chunkBytes) return failed("too-large");
    if (!PartFiles::writeAll(it->second.fd, *bytes)) return failed(systemError(errno));
    if (!task.last) return out;

    // Whole: on the disk first, then under its name.
    const Open done = it->second;
    parts.erase(it);
    int error = ::fchmod(done.fd, fileMode) == 0 ? 0 : errno;
    if (error == 0 && ::fdatasync(done.fd) != 0 && errno != EINVAL) error = errno;
    if (::close(done.fd) != 0 && error == 0) error = errno;
    if (error != 0) {
      ::unlinkat(folder, done.file.c_str(), 0);
      out.error = systemError(error);
      return out;
    }
    // A page's name as it cleans up; without one, the time stamp and the type's extension,
    // numbered before that extension (the stamp's seconds are no extension).
    const std::string cleaned = FileNames::cleanName(task.name, "");
    const std::string stamped = "WhatsApp " + stamp(task.now);
    const std::string extension = cleaned.empty() ? ext(task.mime) : std::string();
    error = EEXIST;
    std::string final;
    for (unsigned long n = 1; n <= kMaxNumberedTries && error == EEXIST; ++n) {
      final = !cleaned.empty() ? FileNames::numbered(cleaned, n)
              : n == 1         ? stamped + extension
                               : stamped + " " + std::to_string(n) + extension;
      error = moveNoReplace(folder, done.file, final);
    }
    if (error != 0) {
      ::unlinkat(folder, done.file.c_str(), 0);
      out.error = systemError(error);
      return out;
    }
    out.file = final;
    return out;
  }

  // Hands an outcome to the main loop. Always through a source on the main context, and the
  // worker travels with it: the thread may be done by the time the main loop hears it.
  void post(Outcome outcome) {
    // The worker travels with the outcome: the thread may be done by the time the main loop
    // hears it.
    MainContext::post(
        [worker = shared_from_this(), outcome = std::move(outcome)] {
          // The folder stays listed until its parts are gone, whether or not the saver still is.
          if (outcome.closed) PartFiles::release(worker->folderPath);
          if (!worker->alive.expired()) worker->saver->finished(outcome);
        },
        "MediaSaver's answer");
  }
};

// ---- The job, as the main loop keeps it -------------------------------------------------

struct MediaSaver::Job {
  std::string id;
  unsigned long serial = 0;
  fs::path folder;
  int saved = 0;
  double touched = 0;
  // The files whose pieces are arriving: which of the files of that name, and the number of
  // the piece that comes next.
  struct Part {
    unsigned long key = 0;
    long long next = 0;
  };
  std::map<std::string, Part> parts;
  unsigned long nextKey = 0;
  std::size_t waiting = 0;  // pieces handed to the thread and not answered yet
  std::shared_ptr<Worker> worker;
};

MediaSaver::MediaSaver(Clock& clock, Reply reply) : m_clock(clock), m_reply(std::move(reply)) {}

MediaSaver::~MediaSaver() {
  m_lifetime.end();
  close();
}

const std::string* MediaSaver::jobID() const { return m_job ? &m_job->id : nullptr; }

fs::path MediaSaver::folder() const { return m_job ? m_job->folder : fs::path(); }

std::size_t MediaSaver::openParts() const { return m_job ? m_job->parts.size() : 0; }

std::string MediaSaver::start(const std::string& id, const fs::path& folder) {
  close();
  const fs::path parentPath = folder.parent_path();
  const int parent = ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return systemError(errno);
  // The folder itself may be there already (a save into it before, or the one the user
  // chose): then it is used as it is.
  std::string name = folder.filename().string();
  if (name.empty() || name == "." || name == "..") {
    ::close(parent);
    return systemError(EINVAL);
  }
  auto worker = std::make_shared<Worker>();
  worker->job = ++m_jobSerial;
  worker->folderPath = folder;
  worker->alive = m_lifetime.token();
  worker->saver = this;
  worker->parent = parent;
  worker->folderName = std::move(name);
  worker->fileMode = static_cast<mode_t>(0666 & ~PartFiles::processMask());
  m_job = std::make_unique<Job>();
  m_job->id = id;
  m_job->serial = worker->job;
  m_job->folder = folder;
  m_job->touched = m_clock.now();
  m_job->worker = worker;
  // Listed before any part can be there, so a crash from here on leaves nothing behind.
  PartFiles::hold(folder);
  std::thread([worker] { worker->run(); }).detach();
  watch();
  return {};
}

void MediaSaver::fail(const std::string& id, const std::string& name, const std::string& error) {
  dropPart(name);
  m_reply({{Field::id, id}, {Field::name, name}, {Field::ok, false}, {Field::error, error}});
}

void MediaSaver::dropPart(const std::string& name) {
  if (!m_job) return;
  auto it = m_job->parts.find(name);
  if (it == m_job->parts.end()) return;
  Task drop;
  drop.kind = Task::Kind::drop;
  drop.part = it->second.key;
  m_job->worker->push(std::move(drop));
  m_job->parts.erase(it);
}

void MediaSaver::piece(const PageProtocol::MediaChunk& chunk) {
  const std::string& id = chunk.id;
  const std::string& name = chunk.name;
  if (!m_job || m_job->id != id) {
    m_reply({{Field::id, id}, {Field::name, name}, {Field::ok, false}, {Field::error, "no-job"}});
    return;
  }
  Job& job = *m_job;
  job.touched = m_clock.now();
  const bool first = !chunk.seq || *chunk.seq == 0;
  std::size_t from = 0;
  if (chunk.data.compare(0, 5, "data:") == 0) {
    if (auto comma = chunk.data.find(','); comma != std::string::npos) from = comma + 1;
  }
  // Bounded before it is decoded: Base64 carries three bytes in four characters.
  if ((chunk.data.size() - from) / 4 * 3 > PageProtocol::Limit::chunkBytes + 3) return fail(id, name, "too-large");
  // A page that sends on without waiting for the answers is not queued without end.
  if (job.waiting >= kWaitingPieces) return fail(id, name, "busy");

  auto part = job.parts.find(name);
  if (first) {
    // A file starts again from its first piece.
    dropPart(name);
    if (job.parts.size() >= PageProtocol::Limit::openParts) return fail(id, name, "too-large");
    part = job.parts.emplace(name, Job::Part{++job.nextKey, 0}).first;
  } else if (part == job.parts.end()) {
    // Without its first piece the file would be saved cut short: refused.
    return fail(id, name, "no-start");
  } else if (*chunk.seq != part->second.next) {
    // A piece missing or twice: the file would be saved wrong, so it is not saved at all.
    return fail(id, name, "order");
  }
  Task task;
  task.kind = Task::Kind::write;
  task.name = name;
  task.part = part->second.key;
  task.first = first;
  task.last = chunk.last;
  task.seq = part->second.next;
  task.data = chunk.data;
  task.from = from;
  task.mime = chunk.mime;
  task.now = m_clock.now();
  part->second.next += 1;
  // The last piece finishes the file on the thread; a piece of the same name after it starts
  // another file.
  if (chunk.last) job.parts.erase(part);
  job.waiting += 1;
  job.worker->push(std::move(task));
}

void MediaSaver::finished(const Outcome& outcome) {
  if (outcome.closed || !m_job || m_job->serial != outcome.job) return;
  Job& job = *m_job;
  if (job.waiting > 0) job.waiting -= 1;
  if (!outcome.error.empty()) {
    // Its file is gone on the thread; a later piece of it is refused here.
    if (auto it = job.parts.find(outcome.name); it != job.parts.end() && it->second.key == outcome.part) {
      job.parts.erase(it);
    }
    m_reply({{Field::id, job.id}, {Field::name, outcome.name}, {Field::ok, false}, {Field::error, outcome.error}});
    return;
  }
  if (!outcome.last) {
    m_reply({{Field::id, job.id}, {Field::name, outcome.name}, {Field::ok, true}, {Field::seq, outcome.seq}});
    return;
  }
  job.saved += 1;
  m_reply({{Field::id, job.id},
           {Field::name, outcome.name},
           {Field::ok, true},
           {Field::file, outcome.file},
           {Field::path, (job.folder / outcome.file).string()}});
}

void MediaSaver::refused(const std::string& id, const std::string& name) {
  if (m_job && m_job->id == id) dropPart(name);
}

std::optional<MediaSaver::Ended> MediaSaver::end(const std::string& id) {
  if (!m_job || m_job->id != id) return std::nullopt;
  Ended ended{m_job->folder, m_job->saved};
  close();
  return ended;
}

void MediaSaver::close() {
  m_watchdog.cancel();
  if (!m_job) return;
  Task close;
  close.kind = Task::Kind::close;
  m_job->worker->push(std::move(close));
  m_job.reset();
}

void MediaSaver::watch() {
  m_watchdog.cancel();
  Lifetime::Token alive = m_lifetime.token();
  m_watchdog = m_clock.every(kJobTickSeconds, [this, alive] {
    if (alive.expired() || !m_job) return;
    if (m_clock.now() - m_job->touched > kJobIdleSeconds) close();
  });
}

}  // namespace quvo
