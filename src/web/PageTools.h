#pragma once

#include "web/PageProtocol.h"

#include <sigc++/signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace quvo {

class PageChannel;

// The page-tools host of one web controller: it answers the page messages the bridge
// does not handle itself. The chat tools provide the implementation; the application
// controller hands a factory for it to the pages it makes (a PageToolsFactory, below), and
// each number's web controller makes its host the first time the host is needed.
class PageTools {
 public:
  virtual ~PageTools() = default;
  // What the page last said it hides: its chat list, the open chat.
  struct HideState {
    bool list = false;
    bool chat = false;
    bool operator==(const HideState&) const = default;
  };

  // Carries out one request of the page tools, checked and typed where it came in, and
  // answers it when it expects an answer.
  virtual void handle(const ToolsRequest& request) = 0;

  // The hide state the page last reported; none until it reports one.
  virtual std::optional<HideState> hideState() const { return std::nullopt; }
  // Whether the page shows an open chat; none while it has not said.
  virtual std::optional<bool> chatOnScreen() const { return std::nullopt; }
  // Hides or shows the open chat through the page; `done(true)` when the page answered
  // with a state, `done(false)` when it did nothing (no chat is open, or it has no such
  // tools). Never called once the host is gone.
  virtual void toggleOpenChat(std::function<void(bool)> done) { done(false); }
  // The page's document changed (a reload, a navigation, a web process that ended): what
  // its tools had under way for the old document ends, unanswered, as nobody waits for it.
  virtual void documentChanged() {}
  // Emitted whenever the hide state or whether a chat is on screen changes: the page tells
  // both as they change.
  using SignalHideState = sigc::signal<void()>;
  SignalHideState& signalHideState() { return m_signalHideState; }

  // A chat export of this page: the user chose where to save it and the PDF is being made
  // (wait); it was saved there (saved, with the file's path); it could not be made or
  // written (failed). A save panel closed without a choice announces nothing.
  using SignalExportWait = sigc::signal<void()>;
  SignalExportWait& signalExportWait() { return m_signalExportWait; }
  using SignalExportSaved = sigc::signal<void(const std::string& file)>;
  SignalExportSaved& signalExportSaved() { return m_signalExportSaved; }
  using SignalExportFailed = sigc::signal<void()>;
  SignalExportFailed& signalExportFailed() { return m_signalExportFailed; }

 protected:
  SignalHideState m_signalHideState;
  SignalExportWait m_signalExportWait;
  SignalExportSaved m_signalExportSaved;
  SignalExportFailed m_signalExportFailed;
};

// What a page-tools host is given of its number's page: the channel it answers through
// (whose view its panels sit on), which outlives the host.
struct PageToolsSite {
  const PageChannel& channel;
};

// Makes the page-tools host of a number's page. A page made without one has no page tools:
// their requests are answered as unavailable.
using PageToolsFactory = std::function<std::unique_ptr<PageTools>(const PageToolsSite&)>;

}  // namespace quvo
