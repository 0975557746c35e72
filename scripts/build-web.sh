#!/usr/bin/env bash
# build-web.sh OUT_DIR STAMP: builds the web UI into OUT_DIR (installing its npm packages first
# when they are missing or the lock file changed) and touches STAMP. A build that yields no
# index.html fails: the program must never ship without its UI.
set -euo pipefail
out=$1 stamp=$2
cd "$(dirname "$0")/../web"
if ! command -v npm >/dev/null; then
  echo "build-web: npm is missing; run scripts/install-deps.sh" >&2
  exit 1
fi
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f node_modules/.tavro-lock ] || [ "$(cat node_modules/.tavro-lock)" != "$lock_sum" ]; then
  npm ci --no-audit --no-fund --silent
  echo "$lock_sum" > node_modules/.tavro-lock
fi
TAVRO_WEB_OUT="$out" ./node_modules/.bin/vite build --logLevel warn
if [ ! -s "$out/index.html" ]; then
  echo "build-web: $out/index.html was not produced" >&2
  exit 1
fi
touch "$stamp"
