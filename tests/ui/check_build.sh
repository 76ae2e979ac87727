#!/usr/bin/env bash
# Builds the web application into a scratch directory and fails when the
# result differs from the committed web/ folder.
set -euo pipefail
ui_dir="$1"
committed="$2"
scratch="$3"
rm -rf "$scratch"
cd "$ui_dir"
npx tsc --noEmit
npx vite build --logLevel warn --outDir "$scratch" --emptyOutDir
if ! diff -r "$committed" "$scratch"; then
  echo "web/ is not what the sources build: run 'npm ci && npm run build' in ui/ and commit web/" >&2
  exit 1
fi
echo "web/ matches a fresh build"
