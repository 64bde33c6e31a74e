#pragma once

#include "web/WebTestSupport.h"

#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "shell/Pages.h"

#include <nlohmann/json.hpp>

#include <string>

namespace quvo::test {

// Launches Quvo as `id` and, once its page shows, takes that page to the stand-in page at
// `query` (after the fixture's address), until the stand-in says it is ready.
inline ::testing::AssertionResult launchOnStandIn(LaunchedApp& launched, const std::string& id,
                                                  const std::string& query) {
  using Json = nlohmann::json;
  fixture();
  launched.trustFixture();
  AppDelegate& d = launched.launch(id, true);
  if (!spinUntil([&] { return launched.stores.state.cover().kind == Cover::Kind::none; })) {
    return ::testing::AssertionFailure() << "the page never showed";
  }
  WebController& page = d.pages().active();
  evaluate(page, "location.replace(" + Json(fixture().url() + query).dump() + "), true", nullptr);
  if (!spinUntil([&] {
        return evaluate(page,
                        "location.search === " + Json(query).dump() + " && !!window.fixture && window.fixture.ready",
                        nullptr)
            .boolean;
      })) {
    return ::testing::AssertionFailure() << "the stand-in page did not load";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace quvo::test
