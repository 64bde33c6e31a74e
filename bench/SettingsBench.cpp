// What one settings assignment costs (memory only: the store writes shortly after, once
// for a whole burst), what one write of the settings costs (the atomic, durable replace
// that a flush or the store's timer does), and what reading a long reminder list costs
// (every read decodes the stored JSON anew).
#include "model/Preferences.h"
#include "platform/Clock.h"

#include <benchmark/benchmark.h>

#include <glib.h>

#include <filesystem>

namespace {

std::filesystem::path scratch() {
  static std::filesystem::path dir = [] {
    char templ[] = "/tmp/quvo-bench-XXXXXX";
    return std::filesystem::path(g_mkdtemp(templ));
  }();
  return dir;
}

void SettingAssignment(benchmark::State& state) {
  std::filesystem::remove_all(scratch() / "assign");
  quvo::Defaults defaults(scratch() / "assign");
  quvo::Preferences prefs(defaults, {"en"});
  std::int64_t i = 0;
  for (auto _ : state) prefs.idleSeconds = ++i;
}
BENCHMARK(SettingAssignment)->Unit(benchmark::kMicrosecond);

void SettingsFlush(benchmark::State& state) {
  std::filesystem::remove_all(scratch() / "flush");
  quvo::Defaults defaults(scratch() / "flush");
  quvo::Preferences prefs(defaults, {"en"});
  std::int64_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prefs.idleSeconds = ++i;  // something to write
    state.ResumeTiming();
    defaults.flush();
  }
}
BENCHMARK(SettingsFlush)->Unit(benchmark::kMicrosecond);

void ReadThousandReminders(benchmark::State& state) {
  std::filesystem::remove_all(scratch() / "reminders");
  quvo::Defaults defaults(scratch() / "reminders");
  quvo::Preferences prefs(defaults, {"en"});
  std::vector<quvo::ScheduledMessage> list;
  for (int i = 0; i < 1000; ++i) {
    list.push_back(quvo::ScheduledMessage::make("15551234567", "Reminder " + std::to_string(i),
                                                "Don't forget the meeting at ten", 1.8e9 + i * 60.0, std::nullopt));
  }
  prefs.setScheduledMessages(list, quvo::Clock::shared());
  for (auto _ : state) benchmark::DoNotOptimize(prefs.scheduledMessages());
}
BENCHMARK(ReadThousandReminders)->Unit(benchmark::kMicrosecond);

}  // namespace
