#pragma once

#include "platform/Clock.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _SoupSession SoupSession;

namespace quvo {

// The translation models: downloaded on first use of a pair from the address the registry
// names, checked against its size and sha256, unpacked (gzip) and kept in Quvo's own folder
// of the user's data (defaultFolder()). Requests for a pair that is on its way share the one download.
class ModelStore {
 public:
  // One file of a pair as the registry pins it (size and sha256 of the .gz as downloaded).
  struct FileSpec {
    std::string file;
    std::uint64_t bytes = 0;
    std::string sha256;
  };
  // The pinned facts: the address template ({commit}, {tier}, {pair}, {file}) and, per pair
  // ("enes"), its "model", "lex" and "vocab" files.
  struct Registry {
    std::string commit;
    std::string tier;
    std::string urlTemplate;
    std::map<std::string, std::map<std::string, FileSpec>> pairs;

    static std::optional<Registry> parse(const std::string& text);
    // The program's own registry (resources/translation-models.json).
    static Registry program();
  };
  static constexpr const char* kKinds[] = {"model", "lex", "vocab"};
  // What unpacking may make of a file: 16 times its pinned packed size, a wide margin over
  // what model files need, while gzip can make a thousand times its size of nothing; and
  // never less than 1 MB, which small files may fill however well they pack. A file that
  // unpacks past it is refused ("checksum") and nothing of it is kept, however well its
  // hash matched.
  static constexpr std::uint64_t kMaxUnpackRatio = 16;
  static constexpr std::uint64_t kMinUnpackBound = 1u << 20;
  static std::uint64_t unpackBound(std::uint64_t packed) {
    return packed * kMaxUnpackRatio > kMinUnpackBound ? packed * kMaxUnpackRatio : kMinUnpackBound;
  }

  // Bytes received and expected across the pair's files, while they arrive: once for each
  // whole percent reached.
  using Progress = std::function<void(std::uint64_t received, std::uint64_t total)>;
  // Empty error: the pair's files are in place. Otherwise "pair" (not in the registry),
  // "download" (no answer, a refused connection, an error status, a short file, a body
  // longer than the pinned size: reading stops as soon as it passes it), "checksum" (the
  // file is not the pinned one, or unpacks past kMaxUnpackRatio) or "store" (the disk).
  using Done = std::function<void(const std::string& error)>;

  // The most a model file may take to arrive: its pinned size at kMinBytesPerSecond, plus
  // kDeadlineMarginSeconds. A server that sends a byte now and then holds a pair no longer:
  // the download ends as "download", and the next request for the pair starts anew.
  static constexpr double kMinBytesPerSecond = 20 * 1024;
  static constexpr double kDeadlineMarginSeconds = 60;
  static double deadline(std::uint64_t pinned) {
    return kDeadlineMarginSeconds + static_cast<double>(pinned) / kMinBytesPerSecond;
  }
  // Redirects followed for one file, at most; one from https to anything else is refused.
  static constexpr int kMaxRedirects = 5;

  // Files go into `folder`; the deadlines run on `clock`.
  ModelStore(Registry registry, std::filesystem::path folder, Clock& clock = Clock::shared());
  ~ModelStore();
  ModelStore(const ModelStore&) = delete;
  ModelStore& operator=(const ModelStore&) = delete;

  // Quvo's folder of them: "translation-models" in Quvo's own data folder
  // ($XDG_DATA_HOME/Quvo, "~/.local/share/Quvo" by default).
  static std::filesystem::path defaultFolder();
  // Where models were kept before: straight in the user's data folder, under a name any
  // program might use.
  static std::filesystem::path oldFolder();
  // The folder the models are used from: `folder`, where the models of `old` are moved once
  // when `folder` is not there yet and `old` is plainly Quvo's (a real folder holding the
  // registry's commit folder), so nothing is downloaded again. When that move cannot be made
  // (another file system, no rights) the models stay where they are and are used from `old`.
  static std::filesystem::path settle(const Registry& registry, const std::filesystem::path& old,
                                      const std::filesystem::path& folder);
  // The same for the program's registry and folders, worked out once per run.
  static std::filesystem::path folderInUse();
  // At the start of the Quvo that owns the home: removes what an unpacking that never ended
  // left in the pairs' folders of `folder` (parts no living writer holds).
  static void clearLeftovers(const std::filesystem::path& folder);

  std::vector<std::string> pairs() const;
  bool has(const std::string& pair) const;
  // Makes sure the pair's files are here; downloads what is missing.
  void ensure(const std::string& pair, Progress progress, Done done);
  // Where an unpacked file of a pair is kept ("model", "lex", "vocab"); empty when unknown.
  std::filesystem::path path(const std::string& pair, const std::string& kind) const;
  std::string url(const std::string& pair, const std::string& kind) const;

 // A pair's download in progress (its callbacks hold it).
  struct Job;

 private:
  void next(const std::shared_ptr<Job>& job);
  // Asks for the file arriving now at the job's current address.
  void request(const std::shared_ptr<Job>& job);
  void stored(const std::shared_ptr<Job>& job);
  // Whether `job` is still the running download of its pair.
  bool current(const std::shared_ptr<Job>& job) const;
  // Ends `job` with `error`, unless it ended already.
  void end(const std::shared_ptr<Job>& job, const std::string& error);

  Registry m_registry;
  std::filesystem::path m_folder;
  Clock& m_clock;
  SoupSession* m_session = nullptr;
  std::map<std::string, std::shared_ptr<Job>> m_jobs;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace quvo
