#pragma once

#include <webkit2/webkit2.h>

#include <optional>

namespace quvo {

// What a policy decision of one of the tools' own hidden views asks about.
struct AskedNavigation {
  WebKitNavigationAction* action;  // null when the engine gives none
  const char* uri;                 // null when the action has no request
};

// Lets a response through (and says nothing more); for a navigation or a new window, what
// it asks for.
std::optional<AskedNavigation> askedNavigation(WebKitPolicyDecision* policy, int type);

// Uses or ignores the decision.
void decide(WebKitPolicyDecision* policy, bool allow);

}  // namespace quvo
