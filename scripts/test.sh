#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit and integration tests on SQLite,
# the database suites again on a throwaway PostgreSQL, the same tests under ASan/UBSan, the fuzz
# targets for a bounded time, the web UI's tests, and the Windows program cross-built and tested
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Each step prints its wall time and the processor time it took.
source scripts/step-times.sh
export WITH_BROWSER=1 WITH_TESTS=1
step "install"
bash scripts/install-deps.sh
step_done install

# The Windows program (TAVRO_WINDOWS=0 leaves it out) is built in the background while the steps
# below run. Its libraries, built from source when their cache is cold, need no part of this
# checkout and start at once. The program itself starts once the build below is done (its UI
# build shares web/node_modules with that build), at the lowest priority of its own session, so
# that it takes the processor time that the waiting steps (PostgreSQL, fuzzing, the browser)
# leave idle. Its tests under Wine come last.
windows=${TAVRO_WINDOWS:-1}
windows_pid=""
if [ "$windows" != 0 ]; then
  echo "== Windows libraries and program (in the background; build-win/background.log)"
  bash scripts/windows.sh --install
  mkdir -p build-win
  rm -f build-win/.checkout-built
  setsid bash -c '
    set -e
    bash scripts/windows.sh --libraries
    while [ ! -e build-win/.checkout-built ]; do sleep 2; done
    # The session is its own scheduling group: its niceness is set on the group.
    echo 19 >/proc/self/autogroup 2>/dev/null || true
    nice -n 19 bash scripts/windows.sh build-win' >build-win/background.log 2>&1 &
  windows_pid=$!
  trap 'rm -f "$step_cpu_file"; [ -z "$windows_pid" ] || kill -- "-$windows_pid" 2>/dev/null || true' EXIT
fi

# The iCalendar parser that the invitation check reads files with (pinned by its lock file).
step "npm ci (the tests' checkers)"
(cd tests/meetings/ical_check && npm ci --prefer-offline --no-audit --no-fund --silent)
export TAVRO_REQUIRE_ICAL=1
# The aes128gcm implementation that decrypts what the Web Push sender posted.
(cd tests/push/ece_check && npm ci --prefer-offline --no-audit --no-fund --silent)
export TAVRO_REQUIRE_ECE=1

# The OpenAPI validator and the independent YAML reader of the served document (pinned likewise).
(cd tests/portal/openapi_check && npm ci --prefer-offline --no-audit --no-fund --silent)
export TAVRO_REQUIRE_OPENAPI=1
step_done "npm ci"

step "build"
# The options are given in full: `run.sh` may have configured this folder with tests off.
bash scripts/build.sh build -DTAVRO_TESTS=ON -DTAVRO_SANITIZE=OFF -DTAVRO_FUZZ=OFF
step_done build
[ "$windows" = 0 ] || touch build-win/.checkout-built
step "tests (SQLite)"
(cd build && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 600)
step_done "tests (SQLite)"

step "tests (PostgreSQL)"
# pg_virtualenv keeps its own files under TMPDIR and names them by unquoted paths: a space in
# TMPDIR makes it fail (or, run as root, leave its password file behind). Run as root, it has the
# postgres user read that file, which a TMPDIR that is root's alone (as `mktemp -d` makes it)
# keeps out. Such a TMPDIR gives way to /tmp for pg_virtualenv alone; the tests get the caller's.
pg_tmpdir=${TMPDIR:-/tmp}
case $pg_tmpdir in *[[:space:]]*) pg_tmpdir=/tmp ;; esac
if [ "$(id -u)" = 0 ] && ! runuser -u postgres -- test -x "$pg_tmpdir" 2>/dev/null; then
  pg_tmpdir=/tmp
fi
TMPDIR=$pg_tmpdir pg_virtualenv -o max_connections=200 bash scripts/with-postgres.sh \
  env ${TMPDIR+"TMPDIR=$TMPDIR"} \
  bash -c 'cd build && ctest --output-on-failure --no-tests=error -j'"$jobs"' -L db --timeout 600'
step_done "tests (PostgreSQL)"

step "build (ASan/UBSan)"
# The sanitizer tree is built with Clang, whose instrumented, unoptimised code compiles in about
# half the time GCC's does, with the same checks. A folder configured for another compiler
# (before the change) starts afresh.
if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++-16$' build-asan/CMakeCache.txt; then
  rm -rf build-asan
fi
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVRO_SANITIZE=ON -DTAVRO_TESTS=ON \
  -DTAVRO_FUZZ=OFF -DCMAKE_CXX_COMPILER=clang++-16
step_done "build (ASan/UBSan)"
step "tests (ASan/UBSan)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 900)
step_done "tests (ASan/UBSan)"

if [ -d fuzz ]; then
  step "build (fuzz targets)"
  bash scripts/build.sh build-fuzz -DTAVRO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo
  step_done "build (fuzz targets)"
  step "fuzz"
  bash scripts/fuzz.sh build-fuzz "${FUZZ_SECONDS:-60}"
  step_done fuzz
fi

if [ -f web/package.json ]; then
  # The build above installed the UI's packages and embedded its bundle into the program.
  step "web (types, unit tests, browser tests on Chromium; screenshots in build/web-shots)"
  (cd web && npm run --silent typecheck && npm run --silent test:unit && npm run --silent test:browser)
  step_done web
fi

# The Windows program: its tests under Wine, once its background build is done.
if [ "$windows" != 0 ]; then
  # The background build's own steps print their times in its log, shown below. Its processor
  # time as a whole is counted in whichever step was running when it ended.
  step "Windows libraries and program (waiting for their build)"
  windows_ok=0
  wait "$windows_pid" && windows_ok=1
  windows_pid=""
  if [ "$windows_ok" != 1 ]; then
    cat build-win/background.log
    echo "The Windows libraries or program failed to build" >&2
    exit 1
  fi
  grep -E '^(==|   )' build-win/background.log
  step_done "Windows libraries and program"
  step "tests (Windows, under Wine)"
  bash scripts/wine-tests.sh build build-win
  step_done "tests (Windows, under Wine)"
fi
echo "== all tests passed"
