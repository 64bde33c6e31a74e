#pragma once

// Stand-ins for the guardian's event sources, its host and the authentication prompt.
// Each writes what happens to one shared log, so a test can read the order of events.

#include "shield/AppActivity.h"
#include "shield/Auth.h"
#include "shield/Guardian.h"
#include "shield/GuardianHost.h"
#include "shield/IdleTime.h"
#include "shield/KeyWatch.h"
#include "shield/MenuWatch.h"
#include "shield/PointerWatch.h"
#include "shield/SystemSignals.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quvo::test {

using EventLog = std::vector<std::string>;

class StandInActivity final : public AppActivity {
 public:
  bool isActive() const override { return m_active; }
  void set(bool active) {
    m_active = active;
    m_changed.emit(active);
  }

 private:
  bool m_active = true;
};

class StandInSystem final : public SystemSignals {
 public:
  void fire(WillLockReason reason) { m_willLock.emit(reason); }
};

// By default a source that tells of crossings the way the X server's alarms do; with
// `tells` false, one that has to be asked on a timer.
class StandInIdle final : public IdleTime {
 public:
  explicit StandInIdle(bool tells = true) : m_tells(tells) {}
  std::optional<double> value = 0.0;
  // What the guardian last asked to be told of, and how often it asked.
  std::vector<double> away;
  std::optional<double> back;
  int watches = 0;

  std::optional<double> seconds() override { return value; }
  bool tellsCrossings() const override { return m_tells; }
  void watch(const std::vector<double>& thresholds, std::optional<double> input) override {
    away = thresholds;
    back = input;
    ++watches;
  }
  // The idle time becomes `next`; told when it grew to a watched threshold, or fell from
  // above the watched `back` to it or below, as an alarm of the X server would be.
  void set(std::optional<double> next) {
    const std::optional<double> before = value;
    value = next;
    if (!m_tells || !before || !next) return;
    bool crossed = false;
    for (double threshold : away) crossed = crossed || (*before < threshold && *next >= threshold);
    if (back) crossed = crossed || (*before > *back && *next <= *back);
    if (crossed) m_crossed.emit();
  }

 private:
  bool m_tells;
};

class StandInPointer final : public PointerWatch {
 public:
  bool over = true;
  bool held = false;
  bool isOverApp() override { return over; }
  bool buttonsHeld() override { return held; }
  void move() { m_moved.emit(); }
  void windowsChanged() { m_windowsChanged.emit(); }
};

class StandInMenus final : public MenuWatch {
 public:
  void open() { m_opened.emit(); }
  void close() { m_closed.emit(); }
};

class StandInKeys final : public KeyWatch {
 public:
  // What the keyboard holds, as the device reports it; none when it cannot be asked.
  std::optional<unsigned> device = 0u;
  // Whether a window of Quvo's has the keyboard.
  bool here = true;

  // An event alone, the keyboard left as it is (a late copy of an earlier event).
  void send(KeyEvent event) { m_key.emit(event); }
  // The modifiers held changing on the keyboard, and the event that tells it.
  void modifiers(unsigned held) {
    if (device) device = held;
    send({KeyEvent::Kind::modifiersChanged, held});
  }
  void keyDown(unsigned held = 0) { send({KeyEvent::Kind::keyDown, held}); }
  void loseKeyboard() { m_keyboardLost.emit(); }
  std::optional<unsigned> heldModifiers() const override { return device; }
  bool keyboardHere() const override { return here; }
};

class StandInHost final : public GuardianHost {
 public:
  explicit StandInHost(EventLog& log) : m_log(log) {}
  bool hidden = false;
  bool shown = true;
  bool background = false;

  void rehideHiddenChats() override { m_log.push_back("rehide"); }
  bool backgroundTest() const override { return background; }
  void activateApp() override { m_log.push_back("activate"); }
  bool isAppHidden() const override { return hidden; }
  void hideApp() override { m_log.push_back("hide"); }
  void unhideApp() override { m_log.push_back("unhide"); }
  bool mainWindowShown() const override { return shown; }
  void presentMainWindow() override { m_log.push_back("present"); }

 private:
  EventLog& m_log;
};

// Answers only when the test says so.
class StandInPrompter final : public Auth::Prompter {
 public:
  explicit StandInPrompter(EventLog& log) : m_log(log) {}
  bool isAvailable = true;

  bool available() override { return isAvailable; }
  void ask(const std::string& reason, std::function<void(bool)> done) override {
    m_log.push_back("prompt " + reason);
    m_pending = std::move(done);
  }
  bool open() const { return static_cast<bool>(m_pending); }
  void answer(bool ok) {
    auto done = std::move(m_pending);
    m_pending = nullptr;
    if (done) done(ok);
  }

 private:
  EventLog& m_log;
  std::function<void(bool)> m_pending;
};

// A guardian's sources, every one a stand-in that reports nothing unless driven.
inline Guardian::Sources standInSources() {
  Guardian::Sources sources;
  sources.activity = std::make_unique<StandInActivity>();
  sources.system = std::make_unique<StandInSystem>();
  sources.idle = std::make_unique<StandInIdle>();
  sources.pointer = std::make_unique<StandInPointer>();
  sources.menus = std::make_unique<StandInMenus>();
  sources.keys = std::make_unique<StandInKeys>();
  return sources;
}

}  // namespace quvo::test
