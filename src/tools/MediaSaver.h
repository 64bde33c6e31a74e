#pragma once

#include "platform/Clock.h"
#include "platform/Lifetime.h"
#include "web/PageProtocol.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quvo {

// Saving a chat's media for one number's page: the job the page tools run after the user
// chose where the files go. The page sends each file in pieces, one at a time, and waits for
// each piece's answer before it sends the next. A file arrives in a hidden part file (see
// PartFiles) in the job's folder and takes its own name, never replacing what is there, when
// its last piece is in. The folder is made when the first file goes there.
//
// The pieces are decoded and written by a thread of the job's own, in the order they came;
// the main loop only hands them over and answers, so a file of any size never holds it up.
// Only the job's own files go into its folder: the page's downloads meanwhile are the
// user's. A job without activity for kJobIdleSeconds is ended, and so is one whose page
// document is gone (close()).
//
// Answers, through the `reply` given (each echoes the job's id and the piece's file name):
//   a piece that is not the last:  {"id", "name", "ok": true, "seq"}
//   a file's last piece:           {"id", "name", "ok": true, "file", "path"}
//   a piece that failed:           {"id", "name", "ok": false, "error"}
// with the errors "no-job", "data" (not Base64), "too-large", "no-start" (a later piece of
// a file without its first), "order" (a piece missing or twice), "busy" (pieces sent without
// waiting for their answers), or the system's text for a file error. A failed piece costs
// its file: the pieces before it are removed.
class MediaSaver final {
 public:
  static constexpr double kJobIdleSeconds = 600;
  static constexpr double kJobTickSeconds = 30;
  // Pieces of a job that may wait while another is written. The page tools wait for each
  // answer; a page that does not is refused past this, so memory holds a few pieces at most.
  static constexpr std::size_t kWaitingPieces = 4;

  using Reply = std::function<void(const nlohmann::json& answer)>;

  explicit MediaSaver(Clock& clock, Reply reply);
  ~MediaSaver();
  MediaSaver(const MediaSaver&) = delete;
  MediaSaver& operator=(const MediaSaver&) = delete;

  // Starts the job `id` writing into `folder`. When `folder` is missing it is made, in its
  // parent, with the first file; the parent must be there now. A running job is ended
  // first, unanswered. Gives "" or the system's text of why the folder cannot be used.
  std::string start(const std::string& id, const std::filesystem::path& folder);
  // One piece of one file of the job `chunk.id`. Answered once written, or refused.
  void piece(const PageProtocol::MediaChunk& chunk);
  // A piece of `name` that was refused where it came in: the file's earlier pieces go.
  void refused(const std::string& id, const std::string& name);
  // Ends the job `id`: its unfinished files are removed. None when no such job runs.
  struct Ended {
    std::filesystem::path folder;
    int saved = 0;
  };
  std::optional<Ended> end(const std::string& id);
  // Ends whatever job runs, without an answer.
  void close();

  bool running() const { return m_job != nullptr; }
  const std::string* jobID() const;
  // The job's folder; empty while none runs.
  std::filesystem::path folder() const;
  // Files whose pieces are arriving.
  std::size_t openParts() const;
  bool watchdogRunning() const { return m_watchdog.pending(); }

  // A time as "yyyy-MM-dd HH.mm.ss" in local time, Western digits, 24 hours: the name of a
  // file that comes without one.
  static std::string stamp(double secondsSince1970);
  // "." and the preferred extension the system's MIME database gives the type (parameters
  // such as "; codecs=…" are ignored); "" for none, an unknown type or one without any.
  static std::string ext(const std::optional<std::string>& mime);

 private:
  struct Worker;
  struct Job;
  struct Outcome;

  void fail(const std::string& id, const std::string& name, const std::string& error);
  void dropPart(const std::string& name);
  void finished(const Outcome& outcome);
  void watch();

  Clock& m_clock;
  Reply m_reply;
  std::unique_ptr<Job> m_job;
  unsigned long m_jobSerial = 0;
  Timer m_watchdog;
  Lifetime m_lifetime;
};

}  // namespace quvo
