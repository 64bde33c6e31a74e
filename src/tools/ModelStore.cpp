#include "tools/ModelStore.h"

#include "platform/Paths.h"
#include "platform/Resources.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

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

// The gzip file unpacked, or nothing when it is not gzip.
std::optional<std::string> gunzip(const std::string& packed) {
  GBytes* bytes = g_bytes_new_static(packed.data(), packed.size());
  GInputStream* raw = g_memory_input_stream_new_from_bytes(bytes);
  GZlibDecompressor* decompressor = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
  GInputStream* stream = g_converter_input_stream_new(raw, G_CONVERTER(decompressor));
  std::string out;
  std::optional<std::string> result;
  char buffer[kChunk];
  for (;;) {
    GError* error = nullptr;
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
    if (n < 0) {
      g_error_free(error);
      break;
    }
    if (n == 0) {
      result = std::move(out);
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  g_object_unref(decompressor);
  g_object_unref(raw);
  g_bytes_unref(bytes);
  return result;
}

}  // namespace

struct ModelStore::Job {
  std::string pair;
  std::vector<std::string> kinds;  // still to fetch, in order
  std::uint64_t total = 0;         // bytes of every file still to fetch when the job began
  std::uint64_t done = 0;          // bytes of the files already fetched
  std::uint64_t received = 0;      // bytes of the file arriving now
  int reported = -1;               // the whole percent last reported
  std::string body;
  GChecksum* checksum = nullptr;
  GInputStream* stream = nullptr;
  std::vector<Progress> progress;
  std::vector<Done> waiters;

  ~Job() {
    if (checksum) g_checksum_free(checksum);
    if (stream) g_object_unref(stream);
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

std::filesystem::path ModelStore::defaultFolder() { return Paths::data() / "translation-models"; }

ModelStore::ModelStore(Registry registry, std::filesystem::path folder)
    : m_registry(std::move(registry)), m_folder(std::move(folder)) {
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
    end(job->pair, "");
    return;
  }
  const std::string kind = job->kinds.front();
  SoupMessage* message = soup_message_new(SOUP_METHOD_GET, url(job->pair, kind).c_str());
  if (!message) {
    end(job->pair, "download");
    return;
  }
  job->received = 0;
  job->body.clear();
  if (job->checksum) g_checksum_free(job->checksum);
  job->checksum = g_checksum_new(G_CHECKSUM_SHA256);
  auto* step = new Step{m_alive, this, job};
  soup_session_send_async(
      m_session, message, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Step> step(static_cast<Step*>(data));
        GError* error = nullptr;
        GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
        guint status = message ? soup_message_get_status(message) : 0;
        if (message) g_object_unref(message);
        if (error) g_error_free(error);
        auto alive = step->alive.lock();
        if (!alive || !*alive) {
          if (stream) g_object_unref(stream);
          return;
        }
        if (!stream || status != SOUP_STATUS_OK) {
          if (stream) g_object_unref(stream);
          step->store->end(step->job->pair, "download");
          return;
        }
        step->job->stream = stream;
        // Reads the body chunk by chunk, hashing and counting as it comes.
        struct Reader {
          static void read(std::unique_ptr<Step> step) {
            GInputStream* s = step->job->stream;
            g_input_stream_read_bytes_async(s, kChunk, G_PRIORITY_DEFAULT, nullptr, onRead, step.release());
          }
          static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Step> step(static_cast<Step*>(data));
            GError* error = nullptr;
            GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
            if (error) g_error_free(error);
            auto alive = step->alive.lock();
            if (!alive || !*alive) {
              if (bytes) g_bytes_unref(bytes);
              return;
            }
            Job& job = *step->job;
            if (!bytes) {
              step->store->end(job.pair, "download");
              return;
            }
            gsize size = 0;
            const auto* data8 = static_cast<const guchar*>(g_bytes_get_data(bytes, &size));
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
                for (const auto& p : std::vector<Progress>(job.progress)) p(now, job.total);
              }
              read(std::move(step));
              return;
            }
            g_bytes_unref(bytes);
            g_object_unref(job.stream);
            job.stream = nullptr;
            step->store->stored(step->job);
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
    end(job->pair, "download");
    return;
  }
  if (g_checksum_get_string(job->checksum) != spec.sha256) {
    end(job->pair, "checksum");
    return;
  }
  auto unpacked = gunzip(job->body);
  job->body.clear();
  if (!unpacked) {
    end(job->pair, "checksum");
    return;
  }
  std::filesystem::path target = path(job->pair, kind);
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  if (!Paths::writeFileAtomically(target, *unpacked).empty()) {
    end(job->pair, "store");
    return;
  }
  job->done += spec.bytes;
  job->kinds.erase(job->kinds.begin());
  next(job);
}

void ModelStore::end(const std::string& pair, const std::string& error) {
  auto running = m_jobs.find(pair);
  if (running == m_jobs.end()) return;
  std::shared_ptr<Job> job = running->second;
  m_jobs.erase(running);
  for (const Done& done : job->waiters) done(error);
}

}  // namespace quvo
