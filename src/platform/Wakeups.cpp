/*
 * Keeps two separate tallies: timer runs by task type, and waits of the main loop that ended. The
 * first is filled by note() and read in total, by name or as sorted text; the second comes from a
 * poll function wrapped around the context's own. Clearing the first leaves the second as it is.
 */
#include "platform/Wakeups.h"

#include <glib.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace quvo::Wakeups {

namespace {

struct Count {
  const std::type_info* type;
  long runs;
};

std::unordered_map<std::type_index, Count>& counts() {
  static std::unordered_map<std::type_index, Count> table;
  return table;
}

std::string readable(const std::type_info& type) {
  int status = 0;
  // The demangled name is allocated with malloc, so it is released with free.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

GPollFunc g_poll_before = nullptr;
long g_mainLoopWakes = 0;

gint countingPoll(GPollFD* fds, guint count, gint timeout) {
  // The wait counts however it ended, by a ready descriptor or by its timeout.
  const gint ready = g_poll_before(fds, count, timeout);
  // A poll that does not wait is part of a busy turn, not a wake from rest.
  if (timeout != 0) ++g_mainLoopWakes;
  return ready;
}

}  // namespace

void note(const std::type_info& task) {
  auto [it, added] = counts().try_emplace(std::type_index(task), Count{&task, 0});
  ++it->second.runs;
}

long total() {
  long sum = 0;
  for (const auto& [type, count] : counts()) sum += count.runs;
  return sum;
}

std::map<std::string, long> bySource() {
  std::map<std::string, long> out;
  // Adding rather than assigning merges distinct types whose readable names are the same.
  for (const auto& [type, count] : counts()) out[readable(*count.type)] += count.runs;
  return out;
}

std::string summary() {
  std::vector<std::pair<std::string, long>> rows;
  for (const auto& [source, count] : bySource()) rows.emplace_back(source, count);
  // A stable sort leaves sources with equal counts in the map's name order.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  for (const auto& [source, count] : rows) out += std::to_string(count) + "  " + source + "\n";
  return out;
}

void reset() { counts().clear(); }

void countMainLoop() {
  // Installing twice would save countingPoll as its own predecessor, and it would then call itself
  // without end.
  if (g_poll_before) return;
  g_poll_before = g_main_context_get_poll_func(nullptr);
  g_main_context_set_poll_func(nullptr, countingPoll);
}

long mainLoopWakes() { return g_mainLoopWakes; }

}  // namespace quvo::Wakeups
