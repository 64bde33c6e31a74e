#!/usr/bin/env bash
# Installs what is missing, builds Quvo and runs the whole test suite twice: a plain
# build, then one with AddressSanitizer and UndefinedBehaviorSanitizer. Fails when
# either run fails.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$top/scripts/setup.sh"

# The desktop entry and the AppStream metadata must be valid as shipped.
desktop-file-validate "$top/packaging/app.quvo.Quvo.desktop"
appstreamcli validate --no-net --pedantic "$top/packaging/app.quvo.Quvo.metainfo.xml" >/dev/null

jobs="$(nproc)"
run_suite() {
  local dir="$1"
  # Tests get a virtual X server and a private session bus of their own. The web
  # engine's sandbox cannot start as root in a container; only the tests turn it off.
  # Leak checking is off: at exit LeakSanitizer's tracer crashes now and then while the
  # web engine's threads are still winding down, which fails a test that passed.
  # The engine paints on the CPU: with no GPU under Xvfb its GPU painting runs on Mesa's
  # software rasteriser, whose worker thread crashed the web process once in a full run.
  WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 NO_AT_BRIDGE=1 WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 \
  ASAN_OPTIONS="detect_leaks=0" \
  LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- \
    ctest --test-dir "$top/$dir" --output-on-failure -j "$jobs"
}

"$top/scripts/build.sh" build
run_suite build

"$top/scripts/build.sh" build-asan -DQUVO_SANITIZE=ON -DQUVO_BENCH=OFF
run_suite build-asan
