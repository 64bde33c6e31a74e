#pragma once

#include "model/Account.h"
#include "model/Observable.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The one WebKit type of the model: a number's website data. Declared here so that the
// model's headers pull in no GTK.
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;

namespace quvo {

// The ordered registry of linked numbers: which exist, which one is shown, and the
// website data of each. Every change is stored in the defaults at once.
//
// Stored keys: "accounts" (data: the JSON array of the numbers in order), "activeAccount"
// (text: the shown number's id) and "pendingStoreDeletes" (list of texts: ids of removed
// numbers whose website data still has to be deleted).
//
// Website data: each number has a WebKit data manager of its own with persistent folders
// <data>/Quvo/numbers/<id>/ and <cache>/Quvo/numbers/<id>/, where <id> is the number's
// canonical UUID, or "main" for the first number and for any id that is no UUID (an entry
// edited by hand shares the first number's data instead of naming a folder).
//
// When a store is in use: the registry keeps one reference to each data manager it made.
// A web context made on the manager takes a reference of its own for its whole life, and
// so does every pending asynchronous WebKit call on it. A store therefore counts as in use
// while its manager has any reference beyond the registry's. This cannot call a store free
// while anything still holds it; at worst it calls it busy a moment too long, which only
// moves the deletion to the next try. Callers that keep the manager beyond the call
// (anything but handing it straight to a web context) must take a reference themselves.
class Accounts : public Observable {
 public:
  static constexpr std::size_t kMaxNumbers = 4;
  static constexpr const char* kMainID = Account::kMainID;
  static constexpr const char* kMainName = "My WhatsApp";
  // The numbers' colours, in the order new numbers get them.
  static constexpr std::array<std::string_view, 6> palette = {"#00A884", "#4DABF7", "#F783AC",
                                                              "#FFA94D", "#B197FC", "#69DB7C"};

  static constexpr const char* kAccountsKey = "accounts";
  static constexpr const char* kActiveKey = "activeAccount";
  static constexpr const char* kPendingKey = "pendingStoreDeletes";
  // The file in a number's data folder that keeps its cookies.
  static constexpr const char* kCookieFile = "cookies.sqlite";

  // Loads and repairs the stored list; writes nothing. The repaired list reaches the
  // defaults with the first change.
  Accounts(Defaults& defaults, Clock& clock);
  ~Accounts();
  Accounts(const Accounts&) = delete;
  Accounts& operator=(const Accounts&) = delete;

  // The process's registry, on the standard defaults; it is never destroyed, so the data
  // managers outlive every web view.
  static Accounts& shared();

 private:
  struct Loaded {
    std::vector<Account> all;
    std::string activeID;
    std::optional<DefaultsValue> keepAside;  // the stored list, when saving would lose part of it
    std::string keepAsideReason;
  };
  Accounts(Defaults& defaults, Clock& clock, Loaded loaded);
  static Loaded load(const Defaults& defaults);
  sigc::slot<void()> announcer() { return sigc::mem_fun(*this, &Accounts::willChange); }

 public:
  // The numbers in display order; "main" is always first and there exactly once.
  const std::vector<Account>& all() const { return m_all(); }
  // The id of the number shown in the window.
  const std::string& activeID() const { return m_activeID(); }
  // Emitted after `all` or `activeID` took a new value (the will-change signal comes before).
  Published<std::vector<Account>>::SignalChanged& signalAllChanged() { return m_all.signalChanged(); }
  Published<std::string>::SignalChanged& signalActiveIDChanged() { return m_activeID.signalChanged(); }

  // The shown number: the one whose id is `activeID`, else the first.
  Account active() const;
  // The first number with that id; none for none.
  std::optional<Account> find(const std::optional<std::string>& id) const;
  std::optional<std::size_t> index(const std::string& id) const;

  // Shows that number; an unknown id or the shown one changes nothing.
  void setActive(const std::string& id);
  // Adds a number with the first free palette colour and the trimmed name ("Number N" for
  // a blank one). None once four numbers exist.
  std::optional<Account> add(const std::string& name);
  // Renames a number to the trimmed name; a blank or unchanged name or an unknown id
  // changes nothing.
  void rename(const std::string& id, const std::string& name);
  void recolor(const std::string& id, const std::string& color);
  // Removes a number other than "main" and queues its website data for deletion; showing
  // it falls back to "main". The caller tears down its web view first.
  void remove(const std::string& id);

  // Works off the queue of removed numbers' website data: entries that are no UUID, whose
  // data no longer exists or that name a listed number leave the queue without deleting
  // anything; a store still in use stays queued for the next try (logged); every other
  // store's folders are deleted and its id leaves the queue.
  void deletePendingStores();

  // The number's website data manager, made with its folders on first use and kept for the
  // registry's life. Owned by the registry (see "When a store is in use" above).
  WebKitWebsiteDataManager* dataStore(const Account& account);

  // Where a number's website data lives.
  static std::filesystem::path dataFolder(const Account& account);
  static std::filesystem::path cacheFolder(const Account& account);

 private:
  static std::string storeName(const std::string& id);
  static std::filesystem::path dataFolderNamed(const std::string& storeName);
  static std::filesystem::path cacheFolderNamed(const std::string& storeName);
  // Names of the stores that exist: the canonical UUID folders on disk and the managers
  // this registry holds.
  std::set<std::string> existingStores() const;
  // Deletes a removed number's store; gives why it could not, empty on success.
  std::string deleteStore(const std::string& uuid);
  std::vector<std::string> readPending() const;
  void writePending(const std::vector<std::string>& ids);
  void dropPending(const std::string& id);
  void save();

  Defaults& m_defaults;
  Clock& m_clock;
  Published<std::vector<Account>> m_all;
  Published<std::string> m_activeID;
  std::optional<DefaultsValue> m_keepAside;
  std::string m_keepAsideReason;
  std::map<std::string, WebKitWebsiteDataManager*> m_stores;  // by store name, one reference each
};

}  // namespace quvo
