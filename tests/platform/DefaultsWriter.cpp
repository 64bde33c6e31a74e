// Writes settings as fast as it can until it is killed; the crash test kills it at
// random points and checks what is left on disk. Each change is flushed at once, so the
// kill can land anywhere inside a write.
#include "platform/Defaults.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  quvo::Defaults store(argv[1]);
  if (!store.ownsStore()) return 3;
  std::int64_t i = 0;
  if (auto stored = store.object("counter")) {
    if (auto v = stored->get<std::int64_t>()) i = *v;  // finish the pair a killed writer began
  }
  std::puts("ready");
  std::fflush(stdout);
  for (;; ++i) {
    store.set("counter", quvo::DefaultsValue(i));
    store.flush();
    store.set("mirror", quvo::DefaultsValue("v" + std::to_string(i)));
    store.flush();
  }
}
