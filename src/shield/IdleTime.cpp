/*
 * Measures the user's idle time and announces when it crosses watched thresholds, with whichever
 * source the session can serve. forSession() picks one; its user gives thresholds to watch(),
 * hears the crossed signal and reads seconds(). The X counter source turns thresholds into server
 * alarms whose events come back through a GDK filter, while the screen-saver source just answers
 * when asked. The GNOME source works by asynchronous D-Bus calls, so its answers and watch ids
 * collect in a shared state that the replies reach through weak pointers.
 */
#include "shield/IdleTime.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/sync.h>
#include <gdk/gdkx.h>
#endif
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

namespace quvo {

namespace {

// Thresholds in whole milliseconds, as the idle counters count; none for a time that is
// not finite and positive, or too large to be reached by any idle spell.
std::optional<std::int64_t> milliseconds(double seconds) {
  constexpr double kLongest = 1e15;  // some 30,000 years
  // The bound also keeps the conversion below in range: 1e15 seconds is 1e18 ms, under the 64-bit
  // limit of about 9.2e18.
  if (!std::isfinite(seconds) || seconds <= 0 || seconds > kLongest) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

}  // namespace

// Each open() gives null when its source cannot be used, so the order here is the order of
// preference. For GNOME the test is the bus connection alone; until a monitor answers on it, that
// source's seconds() gives none.
std::unique_ptr<IdleTime> IdleTime::forSession() {
  if (auto alarms = XSyncIdleTime::open()) return alarms;
  if (auto x11 = X11IdleTime::open()) return x11;
  try {
    auto session = Gio::DBus::Connection::get_sync(Gio::DBus::BUS_TYPE_SESSION);
    if (session) return std::make_unique<MutterIdleTime>(session);
  } catch (const Glib::Error&) {
  }
  return std::make_unique<NoIdleTime>();
}

// ---- The X server's idle counter ------------------------------------------------------

#ifdef GDK_WINDOWING_X11
struct XSyncIdleTime::Impl {
  // Lets the static filter reach the signal of the object it serves; set by that object's
  // constructor.
  XSyncIdleTime* owner = nullptr;
  GdkDisplay* gdk = nullptr;
  Display* display = nullptr;
  XSyncCounter counter = None;
  // The first event number the server gave the SYNC extension; the filter adds XSyncAlarmNotify to
  // it to recognise alarm events.
  int eventBase = 0;
  std::vector<XSyncAlarm> alarms;

  // Sees the X events of the whole application, so whatever is not one of the current alarms must
  // be passed on for GDK to handle.
  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    auto* event = static_cast<XEvent*>(native);
    if (event->type != impl->eventBase + XSyncAlarmNotify) return GDK_FILTER_CONTINUE;
    const XSyncAlarm alarm = reinterpret_cast<XSyncAlarmNotifyEvent*>(event)->alarm;
    // An event still queued when watch() replaced the alarms carries an id no longer listed, and
    // so raises no signal.
    if (std::find(impl->alarms.begin(), impl->alarms.end(), alarm) == impl->alarms.end()) return GDK_FILTER_CONTINUE;
    // A handler may call watch() and so change the alarm list; nothing here reads the list after
    // the signal.
    impl->owner->m_crossed.emit();
    return GDK_FILTER_REMOVE;
  }

  XSyncAlarm alarm(XSyncTestType test, std::int64_t ms) {
    XSyncAlarmAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    attributes.trigger.counter = counter;
    attributes.trigger.value_type = XSyncAbsolute;
    attributes.trigger.test_type = test;
    // The protocol carries the value as a low and a high 32-bit half: 300000 ms is high 0, low
    // 300000, and 5000000000 ms is high 1, low 705032704.
    XSyncIntsToValue(&attributes.trigger.wait_value, static_cast<unsigned>(ms & 0xffffffff),
                     static_cast<int>(ms >> 32));
    // A transition alarm with no delta stays armed: it goes off at every crossing.
    XSyncIntToValue(&attributes.delta, 0);
    attributes.events = True;
    // The server reads just the attributes named in this mask, so a field filled in above without
    // its bit here would have no effect.
    const unsigned long mask =
        XSyncCACounter | XSyncCAValueType | XSyncCATestType | XSyncCAValue | XSyncCADelta | XSyncCAEvents;
    // The id is made on the client's side and returned at once; a refusal comes later as an X
    // error, so the caller must have an error trap in place.
    return XSyncCreateAlarm(display, mask, &attributes);
  }

  // Needs an error trap around it: the list may hold the id of an alarm the server refused, and
  // destroying that one is an X error.
  void clear() {
    for (XSyncAlarm a : alarms) XSyncDestroyAlarm(display, a);
    alarms.clear();
  }
};

std::unique_ptr<XSyncIdleTime> XSyncIdleTime::open() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  // The query yields the event base the filter needs, and the extension has to be initialised
  // before its other calls are used.
  if (!XSyncQueryExtension(x, &eventBase, &errorBase) || !XSyncInitialize(x, &major, &minor)) return nullptr;
  int count = 0;
  XSyncSystemCounter* counters = XSyncListSystemCounters(x, &count);
  XSyncCounter idle = None;
  for (int i = 0; i < count && idle == None; ++i) {
    if (counters[i].name && std::strcmp(counters[i].name, "IDLETIME") == 0) idle = counters[i].counter;
  }
  // The names belong to this list, so it is freed after the search; the counter's id was copied
  // out and stays usable.
  if (counters) XSyncFreeSystemCounterList(counters);
  if (idle == None) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->gdk = display;
  impl->display = x;
  impl->counter = idle;
  impl->eventBase = eventBase;
  return std::unique_ptr<XSyncIdleTime>(new XSyncIdleTime(std::move(impl)));
}

XSyncIdleTime::XSyncIdleTime(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {
  m_impl->owner = this;
  // The null window makes the filter see events for every window. It is handed the bare Impl
  // pointer, so the destructor must remove it with the same function and pointer.
  gdk_window_add_filter(nullptr, &Impl::filter, m_impl.get());
}

XSyncIdleTime::~XSyncIdleTime() {
  // The filter goes first, so no event can reach the Impl while its alarms are being destroyed.
  gdk_window_remove_filter(nullptr, &Impl::filter, m_impl.get());
  gdk_x11_display_error_trap_push(m_impl->gdk);
  m_impl->clear();
  gdk_x11_display_error_trap_pop_ignored(m_impl->gdk);
}

std::optional<double> XSyncIdleTime::seconds() {
  XSyncValue value;
  gdk_x11_display_error_trap_push(m_impl->gdk);
  const Status ok = XSyncQueryCounter(m_impl->display, m_impl->counter, &value);
  // Popping the trap waits until any error of the query is known, so a failed query gives none
  // rather than an unset value.
  if (gdk_x11_display_error_trap_pop(m_impl->gdk) != 0 || !ok) return std::nullopt;
  // The low half is unsigned and widens without a sign, so it cannot disturb the high half: high 1
  // and low 705032704 give 5000000000 ms, or 5000000 seconds.
  const std::int64_t ms = (static_cast<std::int64_t>(XSyncValueHigh32(value)) << 32) |
                          static_cast<std::int64_t>(XSyncValueLow32(value));
  return static_cast<double>(ms) / 1000.0;
}

void XSyncIdleTime::watch(const std::vector<double>& away, std::optional<double> back) {
  // An alarm the server refuses (out of resources) is an error event; it only means that
  // threshold is not told of.
  gdk_x11_display_error_trap_push(m_impl->gdk);
  m_impl->clear();
  for (double seconds : away) {
    // A positive transition needs the counter to rise from below the threshold. With 400 s already
    // idle, an alarm at 300 s stays quiet until input has reset the counter and it climbs again.
    if (auto ms = milliseconds(seconds)) m_impl->alarms.push_back(m_impl->alarm(XSyncPositiveTransition, *ms));
  }
  if (back) {
    // The reverse direction: the alarm goes off when input drops the counter from above the value
    // to it or below.
    if (auto ms = milliseconds(*back)) m_impl->alarms.push_back(m_impl->alarm(XSyncNegativeTransition, *ms));
  }
  // Sends the requests now; popping the trap while ignoring errors does not wait for the server,
  // so they could otherwise sit in the output buffer.
  XFlush(m_impl->display);
  gdk_x11_display_error_trap_pop_ignored(m_impl->gdk);
}
#else
// Without X11 support open() gives none and forSession() moves on; the empty type and the stubs
// let the class still build and link.
struct XSyncIdleTime::Impl {};
std::unique_ptr<XSyncIdleTime> XSyncIdleTime::open() { return nullptr; }
XSyncIdleTime::XSyncIdleTime(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
XSyncIdleTime::~XSyncIdleTime() = default;
std::optional<double> XSyncIdleTime::seconds() { return std::nullopt; }
void XSyncIdleTime::watch(const std::vector<double>&, std::optional<double>) {}
#endif

// ---- The X server's screen-saver extension ----------------------------------------------

std::unique_ptr<X11IdleTime> X11IdleTime::open() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  int event = 0;
  int error = 0;
  if (!XScreenSaverQueryExtension(x, &event, &error)) return nullptr;
  return std::unique_ptr<X11IdleTime>(new X11IdleTime(x));
#else
  return nullptr;
#endif
}

std::optional<double> X11IdleTime::seconds() {
#ifdef GDK_WINDOWING_X11
  auto* x = static_cast<Display*>(m_display);
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (!info) return std::nullopt;
  std::optional<double> out;
  // A failed query leaves the result empty, and the info block is freed on both paths.
  if (XScreenSaverQueryInfo(x, DefaultRootWindow(x), info)) out = static_cast<double>(info->idle) / 1000.0;
  XFree(info);
  return out;
#else
  return std::nullopt;
#endif
}

// ---- GNOME's idle monitor -------------------------------------------------------------

namespace {
constexpr const char* kMutterName = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kMutterPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kMutterInterface = "org.gnome.Mutter.IdleMonitor";
}  // namespace

// The answer, its age and the watches live apart from the object, so a call that returns
// after the object is gone writes into memory that still exists and is read by nobody.
struct MutterIdleTime::Shared {
  // None before the first answer and again after a failed question.
  std::optional<double> seconds;
  gint64 answeredAt = 0;  // monotonic microseconds
  // Keeps at most one GetIdletime call under way, however often seconds() is called.
  bool asking = false;
  // Watches the monitor gave an id for: the idle time each stands for (0 for user-active).
  std::map<guint32, double> watches;
  // Watches asked for by the current watch(); answers for an older one are let go.
  unsigned generation = 0;
  // Whether a user-active watch is to be renewed after it fires.
  bool wantBack = false;

  void answered(double value) {
    seconds = value;
    answeredAt = g_get_monotonic_time();
  }
};

MutterIdleTime::MutterIdleTime(Glib::RefPtr<Gio::DBus::Connection> session)
    : m_session(std::move(session)), m_shared(std::make_shared<Shared>()) {
  // The handler uses the object itself, not the weak shared state, so the destructor has to
  // unsubscribe it.
  m_subscription = m_session->signal_subscribe(
      [this](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&, const Glib::ustring&,
             const Glib::ustring&, const Glib::ustring&, const Glib::VariantContainerBase& parameters) {
        guint32 id = 0;
        try {
          Glib::Variant<guint32> value;
          parameters.get_child(value, 0);
          id = value.get();
        } catch (const std::bad_cast&) {
          return;
        }
        auto it = m_shared->watches.find(id);
        if (it == m_shared->watches.end()) return;
        const double stands = it->second;
        // A firing is itself an answer: a watch for 300 s sets the idle time to 300, from which
        // seconds() counts on, and a user-active one sets it to 0.
        m_shared->answered(stands);
        if (stands == 0) {
          // A user-active watch goes off once; it is asked for again while still wanted.
          m_shared->watches.erase(it);
          if (m_shared->wantBack) addUserActiveWatch();
        }
        // Comes last because a handler may call watch(), which empties the map the iterator points
        // into.
        m_crossed.emit();
      },
      kMutterName, kMutterInterface, "WatchFired", kMutterPath);
}

// Removes the watches whose ids are known; a request still unanswered finds the shared state gone
// and removes its own watch.
MutterIdleTime::~MutterIdleTime() {
  m_session->signal_unsubscribe(m_subscription);
  for (const auto& [id, stands] : m_shared->watches) {
    m_session->call(kMutterPath, kMutterInterface, "RemoveWatch",
                    Glib::VariantContainerBase::create_tuple(Glib::Variant<guint32>::create(id)),
                    Gio::SlotAsyncReady(), kMutterName);
  }
}

// Never waits: it starts a question if none is under way and returns what is known so far, so the
// first call gives none.
std::optional<double> MutterIdleTime::seconds() {
  if (!m_shared->asking) {
    m_shared->asking = true;
    std::weak_ptr<Shared> weak = m_shared;
    m_session->call(
        kMutterPath, kMutterInterface, "GetIdletime", Glib::VariantContainerBase(),
        [weak, session = m_session](const Glib::RefPtr<Gio::AsyncResult>& result) {
          auto shared = weak.lock();
          if (!shared) return;
          // Cleared before the reply is read, so a failed or timed-out call does not stop later
          // questions.
          shared->asking = false;
          try {
            auto reply = session->call_finish(result);
            Glib::Variant<guint64> ms;
            reply.get_child(ms, 0);
            shared->answered(static_cast<double>(ms.get()) / 1000.0);
          } catch (const Glib::Error&) {
            shared->seconds.reset();
          } catch (const std::bad_cast&) {
            shared->seconds.reset();
          }
        },
        kMutterName, 1000);
  }
  if (!m_shared->seconds) return std::nullopt;
  // An answer of 12 s that came 1.5 s ago gives 13.5 s. Input since then shows once a new answer
  // or a user-active firing arrives.
  return *m_shared->seconds + static_cast<double>(g_get_monotonic_time() - m_shared->answeredAt) / 1e6;
}

void MutterIdleTime::watch(const std::vector<double>& away, std::optional<double> back) {
  for (const auto& [id, stands] : m_shared->watches) {
    m_session->call(kMutterPath, kMutterInterface, "RemoveWatch",
                    Glib::VariantContainerBase::create_tuple(Glib::Variant<guint32>::create(id)),
                    Gio::SlotAsyncReady(), kMutterName);
  }
  m_shared->watches.clear();
  // Makes replies to earlier requests outdated: one sent under generation 1 that returns under
  // generation 2 has its watch removed instead of kept.
  ++m_shared->generation;
  m_shared->wantBack = back.has_value();
  for (double seconds : away) {
    if (milliseconds(seconds)) addWatch(seconds);
  }
  // Just the presence of `back` counts here, as the user-active watch takes no threshold.
  if (back) addUserActiveWatch();
}

void MutterIdleTime::addWatch(double seconds) {
  if (auto ms = milliseconds(seconds)) {
    request("AddIdleWatch",
            Glib::VariantContainerBase::create_tuple(Glib::Variant<guint64>::create(static_cast<guint64>(*ms))),
            seconds);
  }
}

// The 0 marks the watch as user-active for the signal handler; idle watches cannot carry it, since
// their times must be positive.
void MutterIdleTime::addUserActiveWatch() { request("AddUserActiveWatch", Glib::VariantContainerBase(), 0); }

void MutterIdleTime::request(const char* method, const Glib::VariantContainerBase& parameters, double stands) {
  std::weak_ptr<Shared> weak = m_shared;
  const unsigned generation = m_shared->generation;
  // The callback holds the connection itself, so it can still finish the call and remove an
  // unwanted watch after the object is gone.
  m_session->call(
      kMutterPath, kMutterInterface, method, parameters,
      [weak, generation, stands, session = m_session](const Glib::RefPtr<Gio::AsyncResult>& result) {
        guint32 id = 0;
        try {
          auto reply = session->call_finish(result);
          Glib::Variant<guint32> value;
          reply.get_child(value, 0);
          id = value.get();
        } catch (const Glib::Error&) {
          return;
        } catch (const std::bad_cast&) {
          return;
        }
        auto shared = weak.lock();
        if (shared && shared->generation == generation) {
          shared->watches[id] = stands;
          return;
        }
        // Asked for by an earlier watch(), or for a source that is gone.
        session->call(kMutterPath, kMutterInterface, "RemoveWatch",
                      Glib::VariantContainerBase::create_tuple(Glib::Variant<guint32>::create(id)),
                      Gio::SlotAsyncReady(), kMutterName);
      },
      kMutterName, 1000);
}

}  // namespace quvo
