#pragma once

#include <nlohmann/json.hpp>

#include <sigc++/signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quvo {

class WebController;

// The page-tools host of one web controller: it answers the page messages the bridge
// does not handle itself. The chat tools provide the implementation; the application
// installs a factory for it at start-up.
class PageTools {
 public:
  virtual ~PageTools() = default;
  // What the page last said it hides: its chat list, the open chat.
  struct HideState {
    bool list = false;
    bool chat = false;
    bool operator==(const HideState&) const = default;
  };

  // Handles one page message; false when the type is not a page-tools type.
  virtual bool handle(const std::string& type, const nlohmann::json& body) = 0;

  // The hide state the page last reported; none until it reports one.
  virtual std::optional<HideState> hideState() const { return std::nullopt; }
  // Whether the page shows an open chat; none while it has not said.
  virtual std::optional<bool> chatOnScreen() const { return std::nullopt; }
  // Hides or shows the open chat through the page; `done(true)` when the page answered
  // with a state, `done(false)` when it has no such tools. Never called once the host is gone.
  virtual void toggleOpenChat(std::function<void(bool)> done) { done(false); }
  // Asks the page whether a chat is open; a changed answer is announced.
  virtual void refreshChatOnScreen() {}
  // Emitted whenever the hide state or the chat-on-screen answer changes.
  using SignalHideState = sigc::signal<void()>;
  SignalHideState& signalHideState() { return m_signalHideState; }

 protected:
  SignalHideState m_signalHideState;
};

// Makes the page-tools host of a controller. Until one is installed, controllers have no
// page tools and their messages are dropped.
using PageToolsFactory = std::function<std::unique_ptr<PageTools>(WebController&)>;

}  // namespace quvo
