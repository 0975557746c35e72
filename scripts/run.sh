#!/usr/bin/env bash
# Installs what is missing, builds tavro-meeting and serves it on its embedded SQLite default.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DTAVRO_TESTS=OFF -DTAVRO_SANITIZE=OFF -DTAVRO_FUZZ=OFF
exec ./build/src/app/tavro-meeting serve "$@"
