#pragma once

#include <sigc++/sigc++.h>

#include <string>

namespace quvo {

class Clock;

// The windows of time around a PDF document the user opened in a chat, which the page's
// desk script announces ("pdf-ask") and then makes a download of the page: while the wait
// is open, the next PDF download of the page is that document, taken into the private
// folder and shown in the application's viewer rather than saved; after the user gave the
// wait up, the next PDF within the same length of time is refused, and one already on its
// way is stopped. Both windows are one-shot: the PDF a window decides closes it. A PDF that
// comes after the wait is an ordinary download. Owned by the page's downloads, which ask it
// about every PDF.
class PdfCapture {
 public:
  // How long a request waits for its PDF and a given-up wait refuses one. The viewer that
  // shows the wait gives up after just as long.
  static constexpr double kWaitSeconds = 75.0;

  // What a PDF download that starts now is.
  enum class Verdict { capture, refuse, ordinary };

  explicit PdfCapture(Clock& clock);
  PdfCapture(const PdfCapture&) = delete;
  PdfCapture& operator=(const PdfCapture&) = delete;

  // The page announced a PDF document: the wait opens (anew) and any refusal ends.
  void ask();
  // The page could not hand it over: the wait closes.
  void fail();
  // The user gave up waiting: when the wait was still open, a PDF that comes within the
  // wait's length is refused. The wait closes either way, and a captured PDF still on its
  // way is stopped (signalCancelled).
  void cancel();
  // Decides a PDF download that starts now, closing the window that decided it.
  Verdict take();

  // The downloads report the captured PDF's end: its file, or that it failed.
  void arrived(const std::string& file);
  void failed();

  bool waiting() const;
  // Seconds since 1970; 0 is the distant past.
  double waitUntil() const { return m_waitUntil; }
  double refuseUntil() const { return m_refuseUntil; }

  // The page announced a PDF document; it came (the file's path); handing it over or
  // capturing it failed.
  using SignalWait = sigc::signal<void()>;
  SignalWait& signalWait() { return m_signalWait; }
  using SignalArrived = sigc::signal<void(const std::string& file)>;
  SignalArrived& signalArrived() { return m_signalArrived; }
  using SignalFailed = sigc::signal<void()>;
  SignalFailed& signalFailed() { return m_signalFailed; }
  // The user gave the wait up: the downloads stop the PDF they are capturing.
  using SignalCancelled = sigc::signal<void()>;
  SignalCancelled& signalCancelled() { return m_signalCancelled; }

 private:
  Clock& m_clock;
  double m_waitUntil = 0;
  double m_refuseUntil = 0;
  SignalWait m_signalWait;
  SignalArrived m_signalArrived;
  SignalFailed m_signalFailed;
  SignalCancelled m_signalCancelled;
};

}  // namespace quvo
