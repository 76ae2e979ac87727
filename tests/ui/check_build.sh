#!/usr/bin/env bash
# Builds the web application into a scratch directory and fails when the
# result differs from the committed web/ folder, or when its JavaScript
# together reaches 700 kB (700,000 bytes, minified).
set -euo pipefail
ui_dir="$1"
committed="$2"
scratch="$3"
js_limit=700000
rm -rf "$scratch"
cd "$ui_dir"
npx tsc --noEmit
npx vite build --logLevel warn --outDir "$scratch" --emptyOutDir
if ! diff -r "$committed" "$scratch"; then
  echo "web/ is not what the sources build: run 'npm ci && npm run build' in ui/ and commit web/" >&2
  exit 1
fi
echo "web/ matches a fresh build"
js_bytes=$(find "$scratch" -name '*.js' -type f -exec cat {} + | wc -c)
if [ "$js_bytes" -ge "$js_limit" ]; then
  echo "the web application's JavaScript is $js_bytes bytes together; it must stay under $js_limit" >&2
  exit 1
fi
echo "JavaScript: $js_bytes bytes (limit $js_limit)"
