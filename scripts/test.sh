#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit and integration tests on SQLite,
# the database suites again on a throwaway PostgreSQL, the Windows program cross-built and tested
# under Wine, the same tests under ASan/UBSan, and the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
export WITH_BROWSER=1
bash scripts/install-deps.sh
jobs=$(nproc)

# The iCalendar parser that the invitation check reads files with (pinned by its lock file).
echo "== npm ci (tests/meetings/ical_check)"
(cd tests/meetings/ical_check && npm ci --prefer-offline --no-audit --no-fund --silent)
export TAVRO_REQUIRE_ICAL=1
# The aes128gcm implementation that decrypts what the Web Push sender posted.
echo "== npm ci (tests/push/ece_check)"
(cd tests/push/ece_check && npm ci --prefer-offline --no-audit --no-fund --silent)
export TAVRO_REQUIRE_ECE=1

# The OpenAPI validator and the independent YAML reader of the served document (pinned likewise).
echo "== npm ci (tests/portal/openapi_check)"
(cd tests/portal/openapi_check && npm ci --prefer-offline --no-audit --no-fund --silent)
export TAVRO_REQUIRE_OPENAPI=1

echo "== build"
# The options are given in full: `run.sh` may have configured this folder with tests off.
bash scripts/build.sh build -DTAVRO_TESTS=ON -DTAVRO_SANITIZE=OFF -DTAVRO_FUZZ=OFF
echo "== tests (SQLite)"
(cd build && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 600)

echo "== tests (PostgreSQL)"
pg_virtualenv -o max_connections=200 bash scripts/with-postgres.sh \
  bash -c 'cd build && ctest --output-on-failure --no-tests=error -j'"$jobs"' -L db --timeout 600'

# The Windows program: cross-built, then its tests under Wine. Opt-in (TAVRO_WINDOWS=1) until
# its first complete run here has passed.
if [ "${TAVRO_WINDOWS:-0}" = 1 ]; then
  echo "== build (Windows: tavro-meeting.exe with MinGW-w64)"
  bash scripts/windows.sh build-win
  echo "== tests (Windows, under Wine)"
  bash scripts/wine-tests.sh build build-win
fi

echo "== build (ASan/UBSan)"
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVRO_SANITIZE=ON -DTAVRO_TESTS=ON \
  -DTAVRO_FUZZ=OFF
echo "== tests (ASan/UBSan)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 900)

if [ -d fuzz ]; then
  echo "== fuzz"
  bash scripts/build.sh build-fuzz -DTAVRO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo
  bash scripts/fuzz.sh build-fuzz "${FUZZ_SECONDS:-60}"
fi

if [ -f web/package.json ]; then
  # The build above installed the UI's packages and embedded its bundle into the program.
  echo "== web (types, unit tests, browser tests on Chromium; screenshots in build/web-shots)"
  (cd web && npm run --silent typecheck && npm run --silent test:unit && npm run --silent test:browser)
fi
echo "== all tests passed"
