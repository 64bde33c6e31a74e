#pragma once

#include "platform/Clock.h"
#include "platform/Lifetime.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quvo {

// On-device translation with the Apertium pairs installed on the machine. Texts are grouped
// by their language (detected, or the caller's "from"), one run of the translator per group,
// one job at a time; a group that takes longer than 90 s fails the job and its late output
// is dropped. Texts without letters, or already in the target language, stay as they are.
class Apertium {
 public:
  static constexpr double kGroupLimitSeconds = 90.0;

  struct Result {
    bool ok = false;
    std::vector<std::string> texts;
    std::string from;  // the first group's language, or the target's when nothing was translated
  };
  using Done = std::function<void(const Result&)>;
  using Detect = std::function<std::string(const std::string&)>;

  // `program`: the translator ("apertium" on the path). `modes`: the installed pairs
  // ("spa-eng"); unset, they are asked of the program once.
  explicit Apertium(Clock& clock = Clock::shared(), std::string program = "apertium",
                    std::optional<std::set<std::string>> modes = std::nullopt, Detect detect = {});
  ~Apertium();
  Apertium(const Apertium&) = delete;
  Apertium& operator=(const Apertium&) = delete;

  // Whether the pair from one language to another is installed ("es", "en").
  bool hasPair(const std::string& from, const std::string& to);
  // Whether every text that needs translating has an installed pair; false sends the
  // request elsewhere.
  bool canTranslate(const std::vector<std::string>& texts, const std::string& to,
                    const std::optional<std::string>& from);
  // Translates; `done` is called once, on the main loop (a failure: ok false).
  void translate(const std::vector<std::string>& texts, const std::string& to, const std::optional<std::string>& from,
                 Done done);

  // The Apertium name of a language ("es" -> "spa"); "" when none is known.
  static std::string code3(const std::string& code);
  // The texts as one document of <div>s, and back.
  static std::string wrap(const std::vector<std::string>& texts);
  static std::optional<std::vector<std::string>> unwrap(const std::string& html, std::size_t count);

 private:
  struct Group {
    std::string source;
    std::vector<std::size_t> indexes;
  };
  struct Job {
    std::vector<std::string> texts;
    std::string target;
    std::vector<std::string> out;
    std::deque<Group> parts;
    std::vector<std::string> froms;
    Done done;
  };
  std::deque<Group> groups(const std::vector<std::string>& texts, const std::string& to,
                           const std::optional<std::string>& from);
  const std::set<std::string>& modes();
  void pump();
  void next();
  void finish(bool ok);

  Clock& m_clock;
  std::string m_program;
  std::optional<std::set<std::string>> m_modes;
  Detect m_detect;
  std::deque<std::unique_ptr<Job>> m_queue;
  std::unique_ptr<Job> m_job;
  Timer m_deadline;
  void* m_process = nullptr;      // GSubprocess of the running group
  void* m_cancellable = nullptr;  // GCancellable of its output
  unsigned m_run = 0;             // tells a late run's output from the current one's
  Lifetime m_lifetime;
};

}  // namespace quvo
