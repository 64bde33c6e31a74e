/*
 * Keeps two deadlines, one for capturing and one for refusing, and lets the next PDF asked about
 * use up whichever still lies ahead. Signals tell listeners how each wait went.
 */
#include "web/PdfCapture.h"

#include "platform/Clock.h"

namespace quvo {

PdfCapture::PdfCapture(Clock& clock) : m_clock(clock) {}

void PdfCapture::ask() {
  m_waitUntil = m_clock.now() + kWaitSeconds;
  m_refuseUntil = 0;
  m_signalWait.emit();
}

void PdfCapture::fail() {
  m_waitUntil = 0;
  m_signalFailed.emit();
}

void PdfCapture::cancel() {
  // Checked before the wait is zeroed below, since afterwards no refusal would ever be armed.
  if (waiting()) m_refuseUntil = m_clock.now() + kWaitSeconds;
  m_waitUntil = 0;
  m_signalCancelled.emit();
}

bool PdfCapture::waiting() const { return m_clock.now() < m_waitUntil; }

PdfCapture::Verdict PdfCapture::take() {
  const double now = m_clock.now();
  if (now < m_refuseUntil) {
    m_refuseUntil = 0;
    return Verdict::refuse;
  }
  if (now < m_waitUntil) {
    m_waitUntil = 0;
    return Verdict::capture;
  }
  return Verdict::ordinary;
}

void PdfCapture::arrived(const std::string& file) { m_signalArrived.emit(file); }

void PdfCapture::failed() { m_signalFailed.emit(); }

}  // namespace quvo
