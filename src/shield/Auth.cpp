#include "shield/Auth.h"

#include "model/L.h"
#include "platform/Clock.h"
#include "shield/PamPrompter.h"

namespace quvo::Auth {

namespace {

struct Record {
  bool inFlight = false;
  double lastEnded = kDistantPast;
  unsigned generation = 0;
  std::shared_ptr<Prompter> prompter;
};

Record& record() {
  static Record r;
  return r;
}

Prompter& currentPrompter() {
  Record& r = record();
  if (!r.prompter) r.prompter = std::make_shared<PamPrompter>();
  return *r.prompter;
}

}  // namespace

void authenticate(Clock& clock, const std::string& reason, Completion completion) {
  Record& r = record();
  if (r.inFlight) return;
  Prompter& prompter = currentPrompter();
  if (!prompter.available()) {
    // Unavailable: refuse on the next turn; nothing was asked, so nothing ended.
    clock.after(0, [completion = std::move(completion)] {
      if (completion) completion(false);
    }).detach();
    return;
  }
  r.inFlight = true;
  const unsigned generation = r.generation;
  prompter.ask(reason, [&clock, generation, completion = std::move(completion)](bool ok) {
    Record& now = record();
    if (now.generation == generation) {
      now.inFlight = false;
      now.lastEnded = clock.now();
    }
    if (completion) completion(ok);
  });
}

bool available() { return currentPrompter().available(); }

bool inFlight() { return record().inFlight; }

double lastEnded() { return record().lastEnded; }

std::string methodLabel() { return L::t("Password"); }

void setPrompter(std::shared_ptr<Prompter> prompter) {
  Record& r = record();
  r.prompter = std::move(prompter);
  r.inFlight = false;
  r.lastEnded = kDistantPast;
  ++r.generation;
}

}  // namespace quvo::Auth
