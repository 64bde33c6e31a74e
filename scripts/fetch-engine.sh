#!/usr/bin/env bash
# Fetches the translator page's engine (WebAssembly, from the npm registry) into
# third_party/translator-engine/ beside the build, as plain files that are never committed.
# The version and the tarball's integrity are pinned; a mismatch stops the set-up.
# Does nothing when the pinned version is already in place.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/.." && pwd)"

package="@browsermt/bergamot-translator"
version="0.4.9"
integrity="sha512-bNuuCwM/JnsIYQCKXcYKFT4Qc5vLMoB8Nbvz8ReIgs7xzebK8Sa+R8iEK8mLvNBe/WaZ6zrPaUQilLsRT/ea8Q=="
dest="${QUVO_ENGINE_DEST:-$top/third_party/translator-engine}"

stamp="$dest/.version"
if [[ -f "$stamp" && "$(cat "$stamp")" == "$version $integrity" ]]; then
  # The engine is in place; its licence texts may have been added to since.
  cp "$top/packaging/translator-engine/"* "$dest/"
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tarball="$(cd "$work" && npm pack --silent "$package@$version")"
got="sha512-$(openssl dgst -sha512 -binary "$work/$tarball" | base64 -w0)"
if [[ "$got" != "$integrity" ]]; then
  echo "fetch-engine: $package@$version has the integrity $got, expected $integrity" >&2
  exit 1
fi
tar -xzf "$work/$tarball" -C "$work"
rm -rf "$dest"
mkdir -p "$dest"
# The worker (its message protocol, the Emscripten glue and the wasm); the package's own
# model-list loader is not used.
cp "$work/package/worker/translator-worker.js" "$work/package/worker/bergamot-translator-worker.js" "$work/package/worker/bergamot-translator-worker.wasm" \
  "$work/package/package.json" "$dest/"
# The licence texts and the source location go with the engine.
cp "$top/packaging/translator-engine/"* "$dest/"
echo "$version $integrity" >"$stamp"
echo "Engine $package@$version in $dest"
