#pragma once

namespace quvo {

class Accounts;
class AppState;
class Clock;
class CommandTable;
class FeatureUI;
class Preferences;

// The stores and services the application is built on, made once by the program's entry
// and handed down, so a test can build a fresh set of its own.
struct AppServices {
  Preferences& prefs;
  AppState& state;
  Accounts& accounts;
  Clock& clock;
  CommandTable& commands;
  FeatureUI& ui;  // what one part of the interface hands to another (the chat-tools pane's prefill)
};

}  // namespace quvo
