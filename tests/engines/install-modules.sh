#!/usr/bin/env bash
# Installs the engine test's npm packages (tests/engines/package-lock.json, pinned) into FOLDER
# from the npm registry; does nothing when FOLDER holds that lock's installation already.
#   tests/engines/install-modules.sh FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=$1
mkdir -p "$dest"
if [[ -d "$dest/node_modules" ]] && cmp -s "$here/package-lock.json" "$dest/installed-lock.json"; then
  exit 0
fi
rm -f "$dest/installed-lock.json"
cp "$here/package.json" "$here/package-lock.json" "$dest/"
(cd "$dest" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
cp "$here/package-lock.json" "$dest/installed-lock.json"
