/*
 * Separates what a WebKit policy question is about from the yes or no that settles it, so that
 * each view can apply its own rule in between.
 */
#include "tools/ViewPolicy.h"

namespace quvo {

std::optional<AskedNavigation> askedNavigation(WebKitPolicyDecision* policy, int type) {
  // Settled here because a response is not a navigation decision, which the cast below requires.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    webkit_policy_decision_use(policy);
    return std::nullopt;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(policy));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  return AskedNavigation{action, request ? webkit_uri_request_get_uri(request) : nullptr};
}

void decide(WebKitPolicyDecision* policy, bool allow) {
  if (allow) {
    webkit_policy_decision_use(policy);
  } else {
    webkit_policy_decision_ignore(policy);
  }
}

}  // namespace quvo
