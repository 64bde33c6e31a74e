#!/usr/bin/env bash
# Installs what is missing, builds Quvo with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the whole test suite once in that build. Fails when a test fails.
#
# One build, not a plain one and a sanitized one: on a two-core machine the compile is most
# of the time, and the sanitized build runs every test the plain one would.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$top/scripts/setup.sh"

# The desktop entry and the AppStream metadata must be valid as shipped.
desktop-file-validate "$top/packaging/app.quvo.Quvo.desktop"
appstreamcli validate --no-net --pedantic "$top/packaging/app.quvo.Quvo.metainfo.xml" >/dev/null

# The cores this run may use: nproc counts the ones it may be scheduled on, but a container
# limited by a CPU quota still sees every core of the host, and a compile or a test run
# that many wide would starve itself.
cores() {
  local n quota period
  n="$(nproc)"
  if [[ -r /sys/fs/cgroup/cpu.max ]]; then
    read -r quota period </sys/fs/cgroup/cpu.max
  elif [[ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us && -r /sys/fs/cgroup/cpu/cpu.cfs_period_us ]]; then
    quota="$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us)"
    period="$(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)"
  fi
  if [[ "${quota:-max}" =~ ^[0-9]+$ && "${period:-0}" =~ ^[1-9][0-9]*$ ]]; then
    local allowed=$(((quota + period - 1) / period))
    ((allowed < n)) && n="$allowed"
  fi
  ((n < 1)) && n=1
  echo "$n"
}
jobs="$(cores)"
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"

# The benchmarks are built too, so a change that breaks them fails here.
"$top/scripts/build.sh" build-asan -DQUVO_SANITIZE=ON -DQUVO_TESTS=ON -DQUVO_BENCH=ON

# Every test that shows windows gets a virtual X server and a private session bus of its
# own (tests/support/own-display, set per test folder in tests/CMakeLists.txt). The web
# engine's sandbox cannot start as root in a container; only the tests turn it off. As many
# tests at once as there are cores; the page-script tests, which time what the engine
# paints, run alone (RUN_SERIAL).
# Leak checking is off: at exit LeakSanitizer's tracer crashes now and then while the web
# engine's threads are still winding down, which fails a test that passed.
# The engine paints on the CPU: with no GPU under Xvfb its GPU painting runs on Mesa's
# software rasteriser, whose worker thread crashed the web process once in a full run.
WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 NO_AT_BRIDGE=1 WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 \
ASAN_OPTIONS="detect_leaks=0:handle_abort=1" \
LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$top/tests/ubsan.supp" \
  ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs"
