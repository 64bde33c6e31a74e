#include "tools/ModelStore.h"

#include "platform/Escaped.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Resources.h"
#include "tools/PartFiles.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace quvo {

namespace {

constexpr gsize kChunk = 64 * 1024;
// A stalled connection is given up rather than left waiting: the page answers "download".
constexpr guint kIdleSeconds = 30;

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string withoutGz(const std::string& file) {
  return file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0 ? file.substr(0, file.size() - 3) : file;
}

// Unpacks the gzip file `packed` into `target`, through a part beside it that takes the
// target's name only when whole (a crash leaves the part, which the next start removes). At
// most `limit` bytes are written: a file that unpacks to more is refused and nothing of it
// is left. Gives "" when done, "checksum" for a file that is not gzip or unpacks past the
// limit, "store" when the disk refuses.
std::string unpack(const std::string& packed, const std::filesystem::path& target, std::uint64_t limit) {
  std::string failure;
  auto part = PartFiles::Part::create(target.parent_path(), false, failure);
  if (!part) return "store";
  GBytes* bytes = g_bytes_new_static(packed.data(), packed.size());
  GInputStream* raw = g_memory_input_stream_new_from_bytes(bytes);
  GZlibDecompressor* decompressor = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
  GInputStream* stream = g_converter_input_stream_new(raw, G_CONVERTER(decompressor));
  std::string error;
  std::uint64_t written = 0;
  std::vector<char> buffer(kChunk);
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, nullptr);
    if (n < 0) {
      error = "checksum";
      break;
    }
    if (n == 0) break;
    written += static_cast<std::uint64_t>(n);
    if (written > limit) {
      error = "checksum";
      break;
    }
    for (gssize done = 0; done < n && error.empty();) {
      const ssize_t wrote = ::write(part->fd(), buffer.data() + done, static_cast<std::size_t>(n - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) error = "store";
      else done += wrote;
    }
    if (!error.empty()) break;
  }
  g_object_unref(stream);
  g_object_unref(decompressor);
  g_object_unref(raw);
  g_bytes_unref(bytes);
  if (!error.empty()) return error;  // the part goes with `part`
  return part->commit(target.filename().string(), 0600).empty() ? std::string() : "store";
}

// Whether `location` may be followed from `from`: never from https to anything else.
std::optional<std::string> redirectTarget(const std::string& from, const char* location) {
  if (!location) return std::nullopt;
  gchar* resolved = g_uri_resolve_relative(from.c_str(), location, G_URI_FLAGS_NONE, nullptr);
  if (!resolved) return std::nullopt;
  std::string target = resolved;
  g_free(resolved);
  gchar* fromScheme = g_uri_parse_scheme(from.c_str());
  gchar* toScheme = g_uri_parse_scheme(target.c_str());
  const bool downgrade = g_ascii_strcasecmp(fromScheme ? fromScheme : "", "https") == 0 &&
                         g_ascii_strcasecmp(toScheme ? toScheme : "", "https") != 0;
  const bool web = toScheme && (g_ascii_strcasecmp(toScheme, "https") == 0 || g_ascii_strcasecmp(toScheme, "http") == 0);
  g_free(fromScheme);
  g_free(toScheme);
  if (downgrade || !web) return std::nullopt;
  return target;
}

}  // namespace

struct ModelStore::Job {
  std::string pair;
  std::vector<std::string> kinds;  // still to fetch, in order
  std::uint64_t total = 0;         // bytes of every file still to fetch when the job began
  std::uint64_t done = 0;          // bytes of the files already fetched
  std::uint64_t received = 0;      // bytes of the file arriving now
  int reported = -1;               // the whole percent last reported
  std::uint64_t pinned = 0;        // what the registry pins for the file arriving now
  std::string body;
  GChecksum* checksum = nullptr;
  GInputStream* stream = nullptr;
  GCancellable* cancel = nullptr;  // the file arriving now; cancelled when it is given up
  std::vector<Progress> progress;
  std::vector<Done> waiters;
  std::string url;                 // the address of the file arriving now, after redirects
  int redirects = 0;               // followed for that file
  Timer deadline;                  // the file arriving now must be in by then

  ~Job() {
    if (checksum) g_checksum_free(checksum);
    stop();
    if (cancel) g_object_unref(cancel);
  }
  // Drops the connection of the file arriving now, without reading the rest of it.
  void stop() {
    if (cancel) g_cancellable_cancel(cancel);
    release();
  }
  void release() {
    if (stream) g_object_unref(stream);
    stream = nullptr;
  }
};

std::optional<ModelStore::Registry> ModelStore::Registry::parse(const std::string& text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  Registry r;
  r.commit = j.value("commit", "");
  r.tier = j.value("tier", "");
  r.urlTemplate = j.value("urlTemplate", "");
  if (r.urlTemplate.empty() || !j.contains("pairs") || !j["pairs"].is_object()) return std::nullopt;
  for (const auto& [pair, files] : j["pairs"].items()) {
    if (!files.is_object()) return std::nullopt;
    for (const char* kind : kKinds) {
      if (!files.contains(kind) || !files[kind].is_object()) return std::nullopt;
      const auto& f = files[kind];
      FileSpec spec{f.value("file", ""), f.value("bytes", std::uint64_t{0}), f.value("sha256", "")};
      if (spec.file.empty() || spec.file.find('/') != std::string::npos || spec.sha256.size() != 64) return std::nullopt;
      r.pairs[pair][kind] = spec;
    }
  }
  return r;
}

ModelStore::Registry ModelStore::Registry::program() {
  auto text = Resources::read("translation-models.json");
  auto registry = text ? parse(*text) : std::nullopt;
  return registry ? *registry : Registry{};
}

std::filesystem::path ModelStore::defaultFolder() { return Paths::data() / "Quvo" / "translation-models"; }

std::filesystem::path ModelStore::oldFolder() { return Paths::data() / "translation-models"; }

std::filesystem::path ModelStore::settle(const Registry& registry, const std::filesystem::path& old,
                                         const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::exists(fs::symlink_status(folder, error)) || registry.commit.empty()) return folder;
  // Only a real folder that holds this registry's commit is taken for Quvo's: another
  // program's folder of the same name is left alone.
  if (!fs::is_directory(fs::symlink_status(old, error)) ||
      !fs::is_directory(fs::symlink_status(old / registry.commit, error))) {
    return folder;
  }
  g_mkdir_with_parents(folder.parent_path().c_str(), 0700);
  if (::renameat2(AT_FDCWD, old.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) == 0) {
    Log::line("Quvo: the translation models were moved from " + old.string() + " to " + folder.string());
    return folder;
  }
  const int failed = errno;
  if (fs::exists(fs::symlink_status(folder, error))) return folder;  // made meanwhile by another Quvo
  Log::line("Quvo: the translation models could not be moved from " + old.string() + " to " + folder.string() + " (" +
            std::strerror(failed) + "); they are used where they are");
  return old;
}

std::filesystem::path ModelStore::folderInUse() {
  static const std::filesystem::path folder = settle(Registry::program(), oldFolder(), defaultFolder());
  return folder;
}

void ModelStore::clearLeftovers(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  // <folder>/<commit>/<pair>/: folders only, never through a link.
  auto folders = [](const fs::path& in) {
    std::vector<fs::path> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(in, error)) {
      std::error_code kind;
      if (fs::is_directory(entry.symlink_status(kind))) out.push_back(entry.path());
    }
    return out;
  };
  for (const auto& commit : folders(folder)) {
    for (const auto& pair : folders(commit)) PartFiles::removeParts(pair);
  }
}

ModelStore::ModelStore(Registry registry, std::filesystem::path folder, Clock& clock)
    : m_registry(std::move(registry)), m_folder(std::move(folder)), m_clock(clock) {
  m_session = soup_session_new_with_options("idle-timeout", kIdleSeconds, "timeout", kIdleSeconds, nullptr);
}

ModelStore::~ModelStore() {
  *m_alive = false;
  soup_session_abort(m_session);
  g_object_unref(m_session);
}

std::vector<std::string> ModelStore::pairs() const {
  std::vector<std::string> out;
  for (const auto& [pair, files] : m_registry.pairs) out.push_back(pair);
  return out;
}

std::filesystem::path ModelStore::path(const std::string& pair, const std::string& kind) const {
  auto p = m_registry.pairs.find(pair);
  if (p == m_registry.pairs.end()) return {};
  auto f = p->second.find(kind);
  if (f == p->second.end()) return {};
  // The commit in the path: a newer registry never mixes with older files.
  return m_folder / m_registry.commit / pair / withoutGz(f->second.file);
}

std::string ModelStore::url(const std::string& pair, const std::string& kind) const {
  auto p = m_registry.pairs.find(pair);
  if (p == m_registry.pairs.end() || !p->second.count(kind)) return {};
  std::string u = m_registry.urlTemplate;
  u = replaceAll(u, "{commit}", m_registry.commit);
  u = replaceAll(u, "{tier}", m_registry.tier);
  u = replaceAll(u, "{pair}", pair);
  return replaceAll(u, "{file}", p->second.at(kind).file);
}

bool ModelStore::has(const std::string& pair) const {
  if (!m_registry.pairs.count(pair)) return false;
  for (const char* kind : kKinds) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path(pair, kind), error)) return false;
  }
  return true;
}

void ModelStore::ensure(const std::string& pair, Progress progress, Done done) {
  auto p = m_registry.pairs.find(pair);
  if (p == m_registry.pairs.end()) {
    done("pair");
    return;
  }
  if (auto running = m_jobs.find(pair); running != m_jobs.end()) {
    if (progress) running->second->progress.push_back(std::move(progress));
    running->second->waiters.push_back(std::move(done));
    return;
  }
  auto job = std::make_shared<Job>();
  job->pair = pair;
  for (const char* kind : kKinds) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path(pair, kind), error)) continue;
    job->kinds.push_back(kind);
    job->total += p->second.at(kind).bytes;
  }
  if (job->kinds.empty()) {
    done("");
    return;
  }
  if (progress) job->progress.push_back(std::move(progress));
  job->waiters.push_back(std::move(done));
  m_jobs[pair] = job;
  next(job);
}

namespace {
struct Step {
  std::weak_ptr<bool> alive;
  ModelStore* store;
  std::shared_ptr<ModelStore::Job> job;
};
}  // namespace

void ModelStore::next(const std::shared_ptr<Job>& job) {
  if (job->kinds.empty()) {
    end(job, "");
    return;
  }
  const std::string kind = job->kinds.front();
  job->received = 0;
  job->pinned = m_registry.pairs.at(job->pair).at(kind).bytes;
  job->body.clear();
  if (job->checksum) g_checksum_free(job->checksum);
  job->checksum = g_checksum_new(G_CHECKSUM_SHA256);
  job->url = url(job->pair, kind);
  job->redirects = 0;
  // However the server answers, or drips, the file is in by its deadline or the job ends.
  std::weak_ptr<bool> alive = m_alive;
  std::weak_ptr<Job> weak = job;
  job->deadline = m_clock.after(deadline(job->pinned), [this, alive, weak] {
    auto living = alive.lock();
    auto ended = weak.lock();
    if (living && *living && ended) end(ended, "download");
  });
  request(job);
}

void ModelStore::request(const std::shared_ptr<Job>& job) {
  SoupMessage* message = soup_message_new(SOUP_METHOD_GET, job->url.c_str());
  if (!message) {
    end(job, "download");
    return;
  }
  // A redirect is looked at before it is followed.
  soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  job->release();
  if (job->cancel) g_object_unref(job->cancel);
  job->cancel = g_cancellable_new();
  auto* step = new Step{m_alive, this, job};
  soup_session_send_async(
      m_session, message, G_PRIORITY_DEFAULT, job->cancel,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Step> step(static_cast<Step*>(data));
        GError* error = nullptr;
        GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
        guint status = message ? soup_message_get_status(message) : 0;
        // A length that is announced and is not the pinned one is refused before a byte of
        // the body is read (a portal's page, a proxy's error, a file of another size).
        goffset announced = -1;
        std::optional<std::string> redirect;
        if (message) {
          SoupMessageHeaders* headers = soup_message_get_response_headers(message);
          if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
            announced = soup_message_headers_get_content_length(headers);
          if (SOUP_STATUS_IS_REDIRECTION(status)) {
            redirect = redirectTarget(step->job->url, soup_message_headers_get_one(headers, "Location"));
          }
          g_object_unref(message);  // the reference request() made it with
        }
        if (error) g_error_free(error);
        auto alive = step->alive.lock();
        if (!alive || !*alive || !step->store->current(step->job)) {
          if (stream) g_object_unref(stream);
          return;
        }
        step->job->stream = stream;
        if (stream && SOUP_STATUS_IS_REDIRECTION(status)) {
          // Followed only within bounds, and never from https to plain http: the hash
          // guards the content, not who reads along.
          if (!redirect || ++step->job->redirects > kMaxRedirects) {
            step->store->end(step->job, "download");
            return;
          }
          step->job->url = *redirect;
          step->store->request(step->job);
          return;
        }
        if (!stream || status != SOUP_STATUS_OK ||
            (announced >= 0 && static_cast<std::uint64_t>(announced) != step->job->pinned)) {
          step->store->end(step->job, "download");
          return;
        }
        // Reads the body chunk by chunk, hashing and counting as it comes.
        struct Reader {
          static void read(std::unique_ptr<Step> step) {
            GInputStream* s = step->job->stream;
            GCancellable* cancel = step->job->cancel;
            g_input_stream_read_bytes_async(s, kChunk, G_PRIORITY_DEFAULT, cancel, onRead, step.release());
          }
          static void onRead(GObject* source, GAsyncResult* result, gpointer data) try {
            std::unique_ptr<Step> step(static_cast<Step*>(data));
            GError* error = nullptr;
            GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
            if (error) g_error_free(error);
            auto alive = step->alive.lock();
            // A job that ended meanwhile (its deadline) reads no further.
            if (!alive || !*alive || !step->store->current(step->job)) {
              if (bytes) g_bytes_unref(bytes);
              return;
            }
            Job& job = *step->job;
            if (!bytes) {
              step->store->end(step->job, "download");
              return;
            }
            gsize size = 0;
            const auto* data8 = static_cast<const guchar*>(g_bytes_get_data(bytes, &size));
            if (job.received + size > job.pinned) {
              // More than the registry pins: not the file. Reading stops here, so memory
              // never holds more than the pinned size, whatever the server goes on sending.
              g_bytes_unref(bytes);
              step->store->end(step->job, "download");
              return;
            }
            if (size > 0) {
              g_checksum_update(job.checksum, data8, static_cast<gssize>(size));
              job.body.append(reinterpret_cast<const char*>(data8), size);
              job.received += size;
              g_bytes_unref(bytes);
              // Reported once per whole percent: each report travels on to the page that
              // asked, and a model arrives in hundreds of pieces.
              const std::uint64_t now = job.done + job.received;
              const int percent = job.total > 0 ? static_cast<int>(std::min<std::uint64_t>(now, job.total) * 100 / job.total) : 0;
              if (percent != job.reported) {
                job.reported = percent;
                for (const auto& p : std::vector<Progress>(job.progress)) {
                  try {
                    p(now, job.total);
                  } catch (...) {
                    logEscaped("ModelStore's progress");
                  }
                }
              }
              read(std::move(step));
              return;
            }
            g_bytes_unref(bytes);
            job.release();
            step->store->stored(step->job);
          } catch (...) {
            logEscaped("ModelStore's download");
          }
        };
        Reader::read(std::move(step));
      },
      step);
}

void ModelStore::stored(const std::shared_ptr<Job>& job) {
  const std::string kind = job->kinds.front();
  const FileSpec& spec = m_registry.pairs.at(job->pair).at(kind);
  if (job->body.size() != spec.bytes) {
    end(job, "download");
    return;
  }
  if (g_checksum_get_string(job->checksum) != spec.sha256) {
    end(job, "checksum");
    return;
  }
  std::filesystem::path target = path(job->pair, kind);
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  const std::string unpacked = unpack(job->body, target, unpackBound(spec.bytes));
  std::string().swap(job->body);
  if (!unpacked.empty()) {
    end(job, unpacked);
    return;
  }
  job->done += spec.bytes;
  job->kinds.erase(job->kinds.begin());
  next(job);
}

bool ModelStore::current(const std::shared_ptr<Job>& job) const {
  auto running = m_jobs.find(job->pair);
  return running != m_jobs.end() && running->second == job;
}

void ModelStore::end(const std::shared_ptr<Job>& ended, const std::string& error) {
  auto running = m_jobs.find(ended->pair);
  // A job that ended already (its deadline, a late callback of its stream) ends once; a
  // newer job for the same pair is another.
  if (running == m_jobs.end() || running->second != ended) return;
  std::shared_ptr<Job> job = running->second;
  m_jobs.erase(running);
  job->deadline.cancel();
  job->stop();
  // Called from the session's and the streams' own callbacks: a waiter that fails is
  // logged, and the others still hear.
  for (const Done& done : job->waiters) {
    try {
      done(error);
    } catch (...) {
      logEscaped("ModelStore's answer");
    }
  }
}

}  // namespace quvo
