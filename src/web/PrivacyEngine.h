#pragma once

#include "platform/Lifetime.h"
#include "web/PageChannel.h"

#include <glib-object.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace quvo {

class Preferences;
class AppState;

// Installs one web view's page privacy layer as user scripts, keeps it in step with the
// settings and the run state, repairs a page that lost it, and asks the page about its
// open chat. It reaches the live page only through the page's channel; every value it
// writes into a script it installs goes through `json()`.
class PrivacyEngine {
 public:
  // The chat open in the page.
  struct CurrentChat {
    std::string fingerprint;  // opaque, made by the page: the identity of a hidden chat
    std::optional<std::string> phone;
    bool isGroup = false;
    bool operator==(const CurrentChat&) const = default;
  };

  // One script of the page layer as it is installed: its source and its script world (the
  // program's own, or null for the page's world).
  struct PageScript {
    std::string source;
    const char* world = nullptr;
  };

  // One installed page file of the page tools: its name and the source that runs it.
  struct PageFile {
    std::string file;
    std::string source;
  };

  PrivacyEngine(const Preferences& prefs, const AppState& state);
  ~PrivacyEngine();
  PrivacyEngine(const PrivacyEngine&) = delete;
  PrivacyEngine& operator=(const PrivacyEngine&) = delete;

  // The message handler the page scripts post to, and the content manager's signal that
  // hands over what they post. Connect to the signal before `attach` registers the handler,
  // or the first messages are lost.
  static constexpr const char* kMessageHandler = "quvo";
  static constexpr const char* kMessageSignal = "script-message-received::quvo";

  // Binds the engine to the channel of its page (which must outlive it) and the view's user
  // content manager (held weakly), registers the message handler in the program's script
  // world and installs the scripts.
  void attach(PageChannel& channel, WebKitUserContentManager* controller);
  WebKitWebView* webView() const;

  // Probes the live page and puts back whatever it lost. `done`, when given, learns whether
  // the page was found whole (also when it shows no web client page, which holds nothing
  // to put back); false when a part was put back or no answer came.
  void ensureInjected(std::function<void(bool whole)> done = {});
  // The bridge, the privacy script and its style sheet could all be read.
  bool isHealthy() const;

  // Re-installs the scripts when the settings changed and pushes the live state.
  void sync();
  // Hands the live object to the page, unless the page was already given an equal one.
  void push();
  // The page no longer holds what was pushed (a new document): the next push goes through.
  void forgetPushed();
  void reloadWallpaper();

  // Page calls; when the web view is gone they do nothing and never answer.
  void currentChat(std::function<void(std::optional<CurrentChat>)> completion);
  void insertText(const std::string& text, std::function<void(bool)> completion = {});
  void diagnostics(std::function<void(std::optional<std::string>)> completion);
  // The pointer left the view, or its window lost the focus: the page ends every reveal on
  // hover (the engine itself keeps the hover where another window came between, and even
  // moves the pointer to where it crossed into that window). Only after pointerEntered()
  // does a move over the page reveal again. A new document of the view is told again.
  void pointerLeft();
  // The pointer entered the view again, or is over it as its window gets the focus back.
  void pointerEntered();

  // A value as a page literal: JSON text with sorted keys, in which bytes that are not UTF-8
  // are replaced (the one JSON writer, JsonText).
  static std::string json(const nlohmann::json& value);

  // The objects the page receives.
  nlohmann::json settingsConfig() const;
  nlohmann::json themeConfig() const;
  nlohmann::json liveConfig() const;

  // The privacy script with its three placeholders filled, in one pass.
  std::string privacySource(const nlohmann::json& config) const;
  // Fills the placeholders of `script` with page literals in one pass over it: a value
  // that contains a placeholder's text is copied as it is.
  static std::string fillPlaceholders(const std::string& script, const std::string& configLiteral,
                                      const std::string& cssLiteral, const std::string& wallLiteral);
  // The same for any placeholders: each pair is a placeholder and the literal put in its
  // place.
  using Filling = std::vector<std::pair<std::string_view, std::string>>;
  static std::string fill(const std::string& script, const Filling& values);
  const std::string& installedSignature() const { return m_installedSignature; }
  const std::optional<std::string>& wallCSS() const { return m_wallCSS; }

  // Every script of the page layer, in the order it is installed, the privacy script given
  // `config`. The repair evaluates pieces of the same list into a live page.
  std::vector<PageScript> pageScripts(const nlohmann::json& config) const;

  // The page-tools files found among the resources, in their fixed order, each as it runs
  // after its prelude (a style sheet wrapped in the script that adds it).
  static const std::vector<PageFile>& r7Files();
  // The settle script: finishes blur transitions that ran while the page was hidden.
  static const std::string& settleSource();
  // The secret of this launch that names the events between the page's notification wrapper
  // and the bridge: random, made once per process, written into those two scripts only.
  static const std::string& launchSecret();

 private:
  void installScripts();
  // What runs before a page-tools file: its mark and the interface language.
  std::string r7Prelude(const std::string& file) const;
  // Gives whether every part was in place.
  bool handleProbe(const std::string& answer);
  std::optional<std::string> wallKey() const;

  const Preferences& m_prefs;
  const AppState& m_state;
  PageChannel* m_channel = nullptr;
  GWeakRef m_controller;
  std::string m_protocolJS;
  std::string m_bridgeJS;
  std::string m_bridgePageJS;
  std::string m_privacyJS;
  std::string m_privacyCSS;
  std::string m_installedSignature;
  bool m_checking = false;
  // The live object the page was last given, as sent.
  std::optional<std::string> m_pushed;
  // Told pointerLeft() and not pointerEntered() since: a document that starts meanwhile
  // (a reload, a page still loading when it was told) starts with the pointer away too.
  bool m_pointerAway = false;
  std::optional<std::string> m_wallCSS;
  std::optional<std::string> m_lastWallKey;
  Lifetime m_lifetime;
};

}  // namespace quvo
