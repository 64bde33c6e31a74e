/*
 * Keeps the list of numbers, the active one and one WebKit data manager per store, and mirrors the
 * first two in the defaults. load() repairs what was stored before the members are built; after
 * that, changes to the list replace m_all as a whole and then call save(), which encodes what
 * m_all holds by then. Removing a number only queues its id: deletePendingStores() deletes the
 * folders later, once no one but m_stores holds the manager. dataStore() creates managers on first
 * use.
 */
#include "model/Accounts.h"

#include "model/StoredValue.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace quvo {

namespace fs = std::filesystem;

namespace {

// Compares the exact text, so the same colour in other letter case does not count as in the
// palette.
bool inPalette(const std::string& color) {
  return std::find(Accounts::palette.begin(), Accounts::palette.end(), color) != Accounts::palette.end();
}

fs::path numbersFolder(const fs::path& base) { return base / "Quvo" / "numbers"; }

}  // namespace

// ---- Loading ----------------------------------------------------------------------

Accounts::Loaded Accounts::load(const Defaults& defaults) {
  Loaded out;
  std::vector<Account> stored;
  const std::optional<DefaultsValue> value = defaults.object(kAccountsKey);
  if (value) {
    // A value that is not bytes gives a null pointer here and is set aside like bytes that do not
    // decode. Empty bytes are treated as if nothing had been stored.
    const Bytes* data = value->get<Bytes>();
    std::optional<std::vector<Account>> list = data ? Account::decodeList(*data) : std::nullopt;
    if (list) {
      stored = std::move(*list);
    } else if (!(data && data->empty())) {
      // Every other number's signed-in data hangs on this list: keep it for the user
      // rather than letting the next save replace it unseen.
      out.keepAside = *value;
      out.keepAsideReason = "could not be read";
      Log::line("Quvo: the stored numbers could not be read; starting with the first number alone");
    }
  }

  // The first number exists whatever was stored, and comes first wherever its entry stood. A
  // stored colour outside the palette gives way to palette[0], while the name is kept.
  const auto storedMain = std::find_if(stored.begin(), stored.end(), [](const Account& a) { return a.id == kMainID; });
  Account main{kMainID, kMainName, std::string(palette[0])};
  if (storedMain != stored.end()) {
    main.name = storedMain->name;
    if (inPalette(storedMain->color)) main.color = storedMain->color;
  }

  // Every map from id to web view needs the ids to be unique, and four web views is the
  // most Quvo runs: a repeated id gives way to its first entry, numbers past the fourth
  // are left out.
  out.all.push_back(std::move(main));
  std::set<std::string> seen{kMainID};
  bool overLimit = false;
  for (const Account& a : stored) {
    // Repeats are dropped before the limit is checked, so they do not count towards it. With a
    // limit of four, main, A, A, B, C gives four numbers and sets nothing aside; a further D sets
    // overLimit.
    if (!seen.insert(a.id).second) continue;
    if (out.all.size() >= kMaxNumbers) {
      overLimit = true;
      continue;
    }
    out.all.push_back(a);
  }
  if (overLimit) {
    // The whole stored value is kept, not just the surplus. This cannot replace the unreadable
    // value from above, as stored is empty in that case.
    out.keepAside = value;
    out.keepAsideReason = "held more than " + std::to_string(kMaxNumbers) + " numbers";
    Log::line("Quvo: the stored numbers list holds more than " + std::to_string(kMaxNumbers) +
              " numbers; only the first " + std::to_string(kMaxNumbers) + " are used");
  }

  const std::string active = readStored<std::string>(defaults, kActiveKey, kMainID);
  const bool listed = std::any_of(out.all.begin(), out.all.end(), [&](const Account& a) { return a.id == active; });
  // An active id that is no longer listed falls back to the first number in memory; the stored key
  // is left alone.
  out.activeID = listed ? active : kMainID;
  return out;
}

// load() runs once, and its result fills several members. Nothing is written back until the first
// save().
Accounts::Accounts(Defaults& defaults, Clock& clock) : Accounts(defaults, clock, load(defaults)) {}

Accounts::Accounts(Defaults& defaults, Clock& clock, Loaded loaded)
    : m_defaults(defaults),
      m_clock(clock),
      m_all(announcer(), std::move(loaded.all)),
      m_activeID(announcer(), std::move(loaded.activeID)),
      m_keepAside(std::move(loaded.keepAside)),
      m_keepAsideReason(std::move(loaded.keepAsideReason)) {}

Accounts::~Accounts() {
  // Gives up the reference m_stores owns; a manager that someone else still references lives on.
  for (auto& [name, manager] : m_stores) g_object_unref(manager);
}

Accounts& Accounts::shared() {
  // Never destroyed: web views may hold its data managers until the process ends, and
  // WebKit must not be torn down from a static destructor.
  static Accounts* registry = new Accounts(Defaults::standard(), Clock::shared());
  return *registry;
}

// ---- Looking up -------------------------------------------------------------------

Account Accounts::active() const {
  const auto& list = all();
  auto it = std::find_if(list.begin(), list.end(), [&](const Account& a) { return a.id == activeID(); });
  // front() relies on the list never being empty: load() puts the first number in and remove()
  // refuses to take it out.
  return it != list.end() ? *it : list.front();
}

std::optional<Account> Accounts::find(const std::optional<std::string>& id) const {
  if (!id) return std::nullopt;
  if (auto i = index(*id)) return all()[*i];
  return std::nullopt;
}

std::optional<std::size_t> Accounts::index(const std::string& id) const {
  const auto& list = all();
  auto it = std::find_if(list.begin(), list.end(), [&](const Account& a) { return a.id == id; });
  if (it == list.end()) return std::nullopt;
  return static_cast<std::size_t>(it - list.begin());
}

// ---- Changes ----------------------------------------------------------------------

void Accounts::setActive(const std::string& id) {
  // An unknown id is ignored, so the active id stays a listed one.
  if (!index(id) || activeID() == id) return;
  m_activeID = id;
  m_defaults.set(kActiveKey, DefaultsValue(id));
}

std::optional<Account> Accounts::add(const std::string& proposed) {
  const auto& list = all();
  if (list.size() >= kMaxNumbers) return std::nullopt;

  // With at most three numbers listed, one of the six colours is always free.
  std::string color(palette[0]);
  // The first unused colour in palette order wins. If palette[0] and palette[2] are taken, the new
  // number gets palette[1].
  for (std::string_view candidate : palette) {
    const bool used = std::any_of(list.begin(), list.end(), [&](const Account& a) { return a.color == candidate; });
    if (!used) {
      color = candidate;
      break;
    }
  }
  std::string name = Account::trimName(proposed);
  // The number comes from the count, so with two listed the third becomes "Number 3". Names may
  // repeat; the id tells numbers apart.
  if (name.empty()) name = "Number " + std::to_string(list.size() + 1);

  // The id also names the number's website data folders, through storeName().
  Account account{Uuid::random(), std::move(name), std::move(color)};
  std::vector<Account> next = list;
  next.push_back(account);
  m_all = std::move(next);
  save();
  return account;
}

void Accounts::rename(const std::string& id, const std::string& proposed) {
  const std::string name = Account::trimName(proposed);
  if (name.empty()) return;
  const auto i = index(id);
  // An unchanged name returns here, which spares a new list and a write to the defaults.
  if (!i || all()[*i].name == name) return;
  std::vector<Account> next = all();
  next[*i].name = name;
  m_all = std::move(next);
  save();
}

void Accounts::recolor(const std::string& id, const std::string& color) {
  const auto i = index(id);
  if (!i || all()[*i].color == color) return;
  std::vector<Account> next = all();
  next[*i].color = color;
  m_all = std::move(next);
  save();
}

void Accounts::remove(const std::string& idRef) {
  // Callers pass `all()[i].id`; the list is replaced below, so keep a copy.
  const std::string id = idRef;
  if (id == kMainID) return;
  const auto i = index(id);
  if (!i) return;
  std::vector<Account> next = all();
  next.erase(next.begin() + static_cast<std::ptrdiff_t>(*i));
  m_all = std::move(next);
  // Until this runs, activeID() may name a number that has just left the list; active() then
  // answers with the first number.
  if (activeID() == id) {
    m_activeID = std::string(kMainID);
    m_defaults.set(kActiveKey, DefaultsValue(kMainID));
  }
  save();

  // The folders are not deleted here, since web views may still be using them. The id waits in the
  // stored queue, once, until deletePendingStores() succeeds.
  std::vector<std::string> pending = readPending();
  if (std::find(pending.begin(), pending.end(), id) == pending.end()) pending.push_back(id);
  writePending(pending);
}

void Accounts::save() {
  const std::optional<Bytes> data = Account::encodeList(all());
  if (!data) return;
  // The set-aside value must be written before kAccountsKey is overwritten below. It waits for the
  // first save because until then the original still stands under its own key.
  if (m_keepAside) {
    const std::string stamp = std::to_string(static_cast<long long>(std::floor(m_clock.now())));
    const std::string base = std::string(kAccountsKey) + ".keptAside." + stamp;
    std::string key = base;
    // Finds a free key so that an earlier copy survives: at time 1200.7 the key ends in "1200",
    // and if that is taken, in "1200-2", then "1200-3".
    for (int n = 2; m_defaults.contains(key); ++n) key = base + "-" + std::to_string(n);
    m_defaults.set(key, *m_keepAside);
    Log::line("Quvo: the stored numbers list " + m_keepAsideReason + "; it was kept under \"" + key + "\"");
    m_keepAside.reset();
  }
  m_defaults.set(kAccountsKey, DefaultsValue(*data));
}

// ---- Pending deletions ------------------------------------------------------------

std::vector<std::string> Accounts::readPending() const {
  // Read entry by entry: one foreign value must not cost the other ids their deletion.
  std::vector<std::string> out;
  // A missing key, or a value that is not a list, counts as an empty queue.
  if (auto value = m_defaults.object(kPendingKey)) {
    if (auto list = value->get<DefaultsValue::List>()) {
      for (const auto& item : *list) {
        if (auto text = item.get<std::string>()) out.push_back(*text);
      }
    }
  }
  return out;
}

void Accounts::writePending(const std::vector<std::string>& ids) {
  m_defaults.set(kPendingKey, DefaultsValue::textList(ids));
}

void Accounts::dropPending(const std::string& id) {
  std::vector<std::string> pending = readPending();
  // The queue is read afresh on each call, so drops add up while deletePendingStores() walks its
  // own copy, and those already made stay stored if the walk is cut short.
  std::erase(pending, id);
  writePending(pending);
}

void Accounts::deletePendingStores() {
  const std::vector<std::string> queue = readPending();
  if (queue.empty()) return;
  const std::set<std::string> existing = existingStores();

  for (const std::string& queued : queue) {
    // Only a UUID ever names a folder to delete, never the stored text itself.
    const std::optional<std::string> uuid = Uuid::canonical(queued);
    // Nothing is left to delete for this entry. It is dropped by its queued text, because the
    // canonical spelling may differ and would then match nothing in the queue.
    if (!uuid || !existing.count(*uuid)) {
      dropPending(queued);
      continue;
    }
    // A listed number's data is never deleted, whatever the queue says.
    const bool listed = std::any_of(all().begin(), all().end(),
                                    [&](const Account& a) { return Uuid::canonical(a.id) == uuid; });
    if (listed) {
      dropPending(queued);
      continue;
    }
    // An empty text means success. On an error the id stays queued and the next call tries again.
    const std::string error = deleteStore(*uuid);
    if (error.empty()) {
      dropPending(queued);
    } else {
      Log::line("Quvo: data of a removed number is still in use, deleting it later (" + error + ")");
    }
  }
}

std::set<std::string> Accounts::existingStores() const {
  std::set<std::string> out;
  for (const fs::path& base : {Paths::data(), Paths::cache()}) {
    std::error_code ec;
    // A base without a numbers folder sets ec, which ends the loop at once and leaves the other
    // base to be searched.
    for (fs::directory_iterator it(numbersFolder(base), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // Takes only names already in canonical form, since deleteStore() builds its paths from that
      // form. The first number's folder is passed over.
      if (Uuid::canonical(name) == name) out.insert(name);
    }
  }
  // Open managers count even when their folders are gone, so that deleteStore() still gets to
  // release them.
  for (const auto& [name, manager] : m_stores) {
    if (name != kMainID) out.insert(name);
  }
  return out;
}

std::string Accounts::deleteStore(const std::string& uuid) {
  if (auto it = m_stores.find(uuid); it != m_stores.end()) {
    // A count of 1 means m_stores holds the last reference. With more, the function returns before
    // touching a folder the engine may be writing to.
    const guint refs = g_atomic_int_get(&G_OBJECT(it->second)->ref_count);
    if (refs > 1) return "the website data of " + uuid + " is still held by a web view or a running task";
    g_object_unref(it->second);
    m_stores.erase(it);
  }
  std::string error;
  // Both folders are tried even if the first fails, and the first error is the one reported. A
  // folder that does not exist is no error for remove_all().
  for (const fs::path& folder : {dataFolderNamed(uuid), cacheFolderNamed(uuid)}) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec && error.empty()) error = folder.string() + ": " + ec.message();
  }
  return error;
}

// ---- Website data -----------------------------------------------------------------

std::string Accounts::storeName(const std::string& id) {
  if (id == kMainID) return kMainID;
  // An id that is no UUID uses the first number's store, so stored text never becomes part of a
  // path.
  return Uuid::canonical(id).value_or(kMainID);
}

fs::path Accounts::dataFolderNamed(const std::string& storeName) { return numbersFolder(Paths::data()) / storeName; }
fs::path Accounts::cacheFolderNamed(const std::string& storeName) { return numbersFolder(Paths::cache()) / storeName; }

fs::path Accounts::dataFolder(const Account& account) { return dataFolderNamed(storeName(account.id)); }
fs::path Accounts::cacheFolder(const Account& account) { return cacheFolderNamed(storeName(account.id)); }

WebKitWebsiteDataManager* Accounts::dataStore(const Account& account) {
  const std::string name = storeName(account.id);
  // Later calls for the same store share one manager. The pointer is lent: m_stores keeps the
  // reference, so a caller that holds on to it must take its own.
  if (auto it = m_stores.find(name); it != m_stores.end()) return it->second;

  const fs::path data = dataFolderNamed(name);
  const fs::path cache = cacheFolderNamed(name);
  // Made now, private to the user, so that the store is found on disk as soon as it exists.
  for (const fs::path& folder : {data, cache}) {
    // 0700 lets only the owner in. A folder that already exists counts as success, and a failure
    // is logged without stopping the manager from being made.
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
      Log::line("Quvo: could not create the website data folder " + folder.string());
    }
  }
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // The engine keeps cookies in memory unless told where to store them: without this a
  // number's sign-in cookies would be gone at the next launch.
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               (data / kCookieFile).c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // Takes over the reference from webkit_website_data_manager_new(); deleteStore() or the
  // destructor gives it back.
  m_stores.emplace(name, manager);
  return manager;
}

}  // namespace quvo
