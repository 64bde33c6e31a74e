#!/usr/bin/env bash
# Installs what is missing, builds Quvo and starts it.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$top/scripts/setup.sh"
"$top/scripts/build.sh" build
exec "$top/build/src/shell/quvo" "$@"
