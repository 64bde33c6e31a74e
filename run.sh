#!/usr/bin/env bash
# Installs what is missing, builds Quvo (the program alone: no tests, no benchmarks) and
# starts it.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$top/scripts/setup.sh"
"$top/scripts/build.sh" build -DQUVO_TESTS=OFF -DQUVO_BENCH=OFF
exec "$top/build/src/shell/quvo" "$@"
