#pragma once

#include "platform/Clock.h"

#include <sigc++/signal.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

typedef struct _GFileMonitor GFileMonitor;

namespace quvo {

using Bytes = std::vector<std::uint8_t>;

// One stored value. It keeps the form it was stored in (Boolean, integer, floating
// point, text, list, dictionary, data) so that readers can tell `true` from `1` from
// "1". Integers are exact 64-bit values; `UInt` carries unsigned ones.
class DefaultsValue {
 public:
  using List = std::vector<DefaultsValue>;
  using Dict = std::map<std::string, DefaultsValue>;
  using UInt = std::uint64_t;
  using Storage = std::variant<bool, std::int64_t, UInt, double, std::string, List, Dict, Bytes>;

  DefaultsValue() : m_v(false) {}
  DefaultsValue(bool v) : m_v(v) {}
  DefaultsValue(int v) : m_v(std::int64_t{v}) {}
  DefaultsValue(std::int64_t v) : m_v(v) {}
  DefaultsValue(UInt v) : m_v(v) {}
  DefaultsValue(double v) : m_v(v) {}
  DefaultsValue(const char* v) : m_v(std::string(v)) {}
  DefaultsValue(std::string v) : m_v(std::move(v)) {}
  DefaultsValue(List v) : m_v(std::move(v)) {}
  DefaultsValue(Dict v) : m_v(std::move(v)) {}
  DefaultsValue(Bytes v) : m_v(std::move(v)) {}
  static DefaultsValue textList(const std::vector<std::string>& texts);

  const Storage& storage() const { return m_v; }
  template <typename T>
  const T* get() const { return std::get_if<T>(&m_v); }
  template <typename T>
  bool is() const { return std::holds_alternative<T>(m_v); }

  bool operator==(const DefaultsValue& other) const { return m_v == other.m_v; }

 private:
  Storage m_v;
};

// The per-user key-value store behind the settings: one JSON file in the program's
// configuration folder. A change is in memory at once and reaches the disk shortly after:
// the first change after a write arms one write `kWriteDelay` later, which takes every
// change made meanwhile, so a slider dragged through a hundred values costs a few writes
// and a crash loses at most the last fraction of a second. flush() writes at once; the
// store flushes when it is destroyed. Without a running main loop nothing is written until
// then: tests of the model call flush() (or close the store) before reading the file.
// Every write replaces the file atomically and durably; a write that fails keeps the values
// in memory, is logged once, is said once (signalWriteFailed) and is tried again by itself,
// ever less often (kRetryFirst, doubling up to kRetryLongest), and with any flush. One
// running Quvo writes the store, the one that holds its lock: the program claims it once it
// knows it is the Quvo that runs (claim()). A second one (another session on the same home)
// reads it and hands its changes over: each batch goes, timed like a write, into a hand-over
// file of its own in the folder ("handover-<time>-<id>.json", written atomically, only the
// keys changed, each with the value it had before), which the holder merges as soon as it
// appears, when it takes the store and before it writes, and then removes. Should the holder
// go first, the second takes the store and writes its changes itself.
//
// Reading never crashes and never loses what the user had. The file is read as it streams
// in, value by value, each value within its own depth and size limits: a value that breaks
// a limit or cannot be read costs that value only, and a file that breaks off (cut short,
// damaged further on) keeps every value before the break. Such a file is copied aside
// whole first, under a name no other copy has. A file that gives nothing at all (no
// permission, not a file, not a settings file) is moved aside and the store starts empty;
// when it cannot even be moved, the store runs in memory and never writes over it. A
// folder the store cannot write is never made writable: it runs on what it read, in
// memory. Every such event is one log line that says what happened, and recovered() and
// notWriting() let the window tell the user once.
//
// A few keys can be kept apart (keepApart): in a second file of their own besides this
// one, so that damage to either file alone never loses them.
class Defaults {
 public:
  static constexpr const char* kFileName = "defaults.json";
  // Seconds from the first unwritten change to the write that takes it.
  static constexpr double kWriteDelay = 0.2;
  // Limits of one value. A setting is small; a value past these is damage (and a value
  // nested without end would exhaust the stack of any recursive reader). The depth counts
  // the stored form's levels: a list in a list is four ({"list":[{"list":[).
  static constexpr std::size_t kMaxValueBytes = 2u << 20;
  static constexpr int kMaxValueDepth = 32;
  // The most of a file that is read: what lies beyond is not read at all.
  static constexpr std::size_t kMaxFileBytes = 64u << 20;
  // Copies of files that could not be read (wholly or in part) are named after the file,
  // then this, then a time stamp, then "-2", "-3"... when that name is taken.
  static constexpr const char* kAsideInfix = ".unreadable-";
  static constexpr const char* kAsidePrefix = "defaults.json.unreadable-";

  // Writes that failed are tried again after this long, then twice as long each time.
  static constexpr double kRetryFirst = 2;
  static constexpr double kRetryLongest = 60;
  // While another Quvo holds the store, claim() tries again after this long, then twice as
  // long each time.
  static constexpr double kClaimRetryFirst = 0.25;
  static constexpr double kClaimRetryLongest = 30;
  // What notWriting() says while another Quvo holds the store.
  static constexpr const char* kHeldElsewhere = "another Quvo holds the settings";
  // Hand-over files: this, a time stamp, the giver's id, kHandOverSuffix.
  static constexpr const char* kHandOverPrefix = "handover-";
  static constexpr const char* kHandOverSuffix = ".json";
  // Seconds after which the holder removes a hand-over's temporary file as a killed giver's.
  static constexpr long kHandOverTemporaryAge = 60;

  // Whether the store is this process's from the start (its lock taken now), or only once
  // claim() takes it.
  enum class Claim { now, later };

  // Opens (or starts) the store in `folder`, created 0700 when missing; an existing folder
  // keeps its mode. Writes are timed by `clock`, by default the main loop's own (not the
  // shared clock, which a test may swap for one that outlives neither the test nor this
  // store).
  explicit Defaults(std::filesystem::path folder);
  Defaults(std::filesystem::path folder, Clock& clock, Claim claim = Claim::now);
  ~Defaults();
  Defaults(const Defaults&) = delete;
  Defaults& operator=(const Defaults&) = delete;

  // The process's store in $XDG_CONFIG_HOME/Quvo/, claimed later.
  static Defaults& standard();

  // Takes the store for this process when it is not yet its own: its lock, then the file as
  // it is now (another Quvo may have written it since it was read), with the changes made
  // here meanwhile laid over it, and what a killed writer left cleared. While another Quvo
  // holds the lock (one that is ending, or one of another session on this home) it tries
  // again by itself and says when it has it (signalClaimed). Gives whether the store is
  // this process's now.
  bool claim();
  using SignalClaimed = sigc::signal<void()>;
  SignalClaimed& signalClaimed() { return m_signalClaimed; }
  // Settings handed over by another Quvo were merged into this store: their keys.
  using SignalMerged = sigc::signal<void(const std::vector<std::string>&)>;
  SignalMerged& signalMerged() { return m_signalMerged; }
  // A write failed: its error's text. Once when writes start failing, not again until one
  // went through (signalWritten).
  using SignalWriteFailed = sigc::signal<void(const std::string&)>;
  SignalWriteFailed& signalWriteFailed() { return m_signalWriteFailed; }
  using SignalWritten = sigc::signal<void()>;
  SignalWritten& signalWritten() { return m_signalWritten; }
  // Why the last write failed; empty once one went through. writeErrno() is its system
  // error number (0 when there is none), for words in the interface's language.
  const std::string& writeError() const { return m_writeError; }
  int writeErrno() const { return m_writeErrno; }

  // Keeps `keys` in the file `fileName` of the same folder as well as in the main file.
  // What that file holds wins over the main file's copy; either file alone keeps them.
  // Call once, before the keys are read.
  void keepApart(const std::string& fileName, std::vector<std::string> keys);

  std::optional<DefaultsValue> object(const std::string& key) const;
  bool contains(const std::string& key) const { return m_values.count(key) != 0; }
  void set(const std::string& key, DefaultsValue value);
  void remove(const std::string& key);
  std::vector<std::string> keys() const;

  // Writes the changes not yet on disk now (or hands them over, while another Quvo holds the
  // store); nothing when there are none.
  void flush();
  // True while another running Quvo holds the store: changes here go to it.
  bool handingOver() const { return m_lockFd < 0 && m_notWriting == kHeldElsewhere; }

  const std::filesystem::path& folder() const { return m_folder; }
  const std::filesystem::path& file() const { return m_file; }
  // False when another running Quvo holds the store, or when the lock file cannot be made,
  // or while it was not claimed yet.
  bool ownsStore() const { return m_lockFd >= 0; }
  // True while another running Quvo holds the store's lock, and only then: a folder that
  // cannot be written or locked is not that. The files of the Quvo that holds the home
  // (its parts, its private folders) are its own meanwhile.
  bool heldElsewhere() const;
  // The system error number behind notWriting(), 0 when none (another Quvo holding it).
  int notWritingErrno() const { return m_notWritingErrno; }
  // Why changes here stay in memory; empty while they are written. Set when the folder
  // cannot be written, when the store is not ours, or when a file that cannot be read
  // could not be moved out of the way.
  const std::string& notWriting() const { return m_notWriting; }
  // False while the last write failed, or while this store cannot write (the values are
  // still in memory).
  bool saved() const { return m_saved; }

  // A file found damaged when it was read, and where its copy went (empty when it could be
  // neither copied nor moved).
  struct Recovered {
    std::filesystem::path file;
    std::filesystem::path copy;
  };
  const std::vector<Recovered>& recovered() const { return m_recovered; }

  // The stored form of the file, exposed for tests and tools.
  static std::string encode(const std::map<std::string, DefaultsValue>& values);
  // What a file's text gives: the values that could be read (none when the text is not a
  // settings file at all) and what was lost on the way.
  struct Decoded {
    std::optional<std::map<std::string, DefaultsValue>> values;
    std::vector<std::string> dropped;   // keys whose value could not be read
    std::vector<std::string> tooDeep;   // keys whose value was nested past kMaxValueDepth
    std::vector<std::string> tooLarge;  // keys whose value was larger than kMaxValueBytes
    std::vector<std::string> trimmed;   // keys whose list or dictionary lost some items
    bool repairedText = false;          // broken UTF-8 replaced with U+FFFD
    // Why the reading stopped before the file's end ("ends in the middle of a value"...);
    // empty when it was read to its end. What came after is lost.
    std::string brokeOff;
    bool lossless() const {
      return dropped.empty() && tooDeep.empty() && tooLarge.empty() && trimmed.empty() && !repairedText &&
             brokeOff.empty();
    }
  };
  static Decoded decodeFile(const std::string& text);
  // The values of decodeFile(), or none.
  static std::optional<std::map<std::string, DefaultsValue>> decode(const std::string& text);

 private:
  // Reads `file` as far as it can be read, sets aside what was damaged and says so; the
  // values, or none when it gave nothing (also when there is no file).
  std::optional<std::map<std::string, DefaultsValue>> read(const std::filesystem::path& file);
  // Takes the lock; false when it cannot be had at all (another Quvo holding it is not that).
  bool openLock();
  // The store became this process's: the file as it is now, and the changes made here.
  void takeOver();
  void readApart();
  // Moves `file` out of the way under a fresh aside name (also a folder or a link); gives
  // the new path, or an error text in `error`.
  std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file, std::string& error);
  // Keeps a copy of the open file `fd` (named `file`) under a fresh aside name.
  std::optional<std::filesystem::path> copyAside(const std::filesystem::path& file, int fd, bool mayLink,
                                                 std::string& error);
  void clearTemporaries(const std::string& fileName);
  std::string apartText() const;
  void changed();
  void save();
  void writeFailed(const std::string& error, int errorNumber);
  void writeWent();
  // The value `key` had before its first change not yet handed over, noted once.
  void noteHandOver(const std::string& key);
  void handOver();
  // Merges every hand-over file in the folder, oldest first; tells signalMerged when `tell`.
  void mergeHandOvers(bool tell);
  // The same, giving the keys merged and telling nobody.
  std::set<std::string> mergeHandOvers();
  bool mergeHandOver(const std::filesystem::path& file, std::set<std::string>& merged);
  void watchHandOvers();

  Clock& m_clock;
  std::filesystem::path m_folder;
  std::filesystem::path m_file;
  std::map<std::string, DefaultsValue> m_values;
  std::filesystem::path m_apartFile;  // empty until keepApart()
  std::vector<std::string> m_apartKeys;
  std::string m_apartOnDisk;  // the apart file's text as last read or written whole
  int m_lockFd = -1;
  // In a folder that cannot be written: the lock file opened to read, to learn whether
  // another Quvo holds it, and locked as soon as none does.
  int m_readLockFd = -1;
  mutable bool m_readLocked = false;
  int m_notWritingErrno = 0;
  bool m_saved = true;
  bool m_dirty = false;  // changes in memory that the file does not have yet
  Timer m_write;         // the coming write; cancelled with the store
  bool m_failureLogged = false;
  bool m_notOwnerLogged = false;
  std::string m_writeError;
  int m_writeErrno = 0;
  double m_retryWait = kRetryFirst;
  // Waiting for claim(), or for another Quvo to let go.
  bool m_claiming = false;
  double m_claimWait = kClaimRetryFirst;
  Timer m_claimRetry;
  // The keys set or removed while the store was not this process's.
  std::set<std::string> m_changedHere;
  // The keys changed here and not yet handed over, with the value each had before.
  std::map<std::string, std::optional<DefaultsValue>> m_handOver;
  std::string m_handOverId;
  std::int64_t m_handOverStamp = 0;
  // Hand-over files that could be neither merged whole nor moved aside: left alone.
  std::set<std::string> m_badHandOvers;
  GFileMonitor* m_monitor = nullptr;
  Timer m_merge;
  SignalMerged m_signalMerged;
  SignalClaimed m_signalClaimed;
  SignalWriteFailed m_signalWriteFailed;
  SignalWritten m_signalWritten;
  std::string m_notWriting;
  std::vector<Recovered> m_recovered;
};

}  // namespace quvo
