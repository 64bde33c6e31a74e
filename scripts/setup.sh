#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing. Refreshes the
# package lists first only when something is missing; does nothing when all is present.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/packages.txt" | grep -v '^$')
missing=()
for pkg in "${wanted[@]}"; do
  status="$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)"
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
sudo=()
if [[ "$(id -u)" -ne 0 ]]; then sudo=(sudo); fi

# The app lock's PAM service: the same password check as logging in.
cmp -s "$here/../packaging/pam/quvo" /etc/pam.d/quvo ||
  "${sudo[@]}" install -D -m 0644 "$here/../packaging/pam/quvo" /etc/pam.d/quvo

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The translator's engine comes from the npm registry; Debian's npm where the machine has
# no npm of its own.
if ! command -v npm >/dev/null 2>&1; then
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends npm
fi
"$here/fetch-engine.sh"
