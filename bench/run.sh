#!/usr/bin/env bash
# run.sh [BUILD_DIR]: builds the benchmarks and runs every one of them, then prints each figure
# with the limit it was measured against in the same run. The PostgreSQL figures run on a
# throwaway server (pg_virtualenv). BENCH_SECONDS and BENCH_MEETINGS tune service_bench.py.
# Benchmarks, not tests: the machine's other work moves the figures, so read them as ranges
# over a few runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
JOBS=${JOBS:-3} bash scripts/build.sh "$build" -DTAVRO_BENCH=ON
build=$(cd "$build" && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

run() {
  echo "== $*"
  "$@" 2>&1 | tee -a "$log"
}

run "$build/bench/booking_bench"
run "$build/bench/worker_pass_bench"
run "$build/bench/bench_bootstrap"
run python3 bench/service_bench.py booking "$build"
run pg_virtualenv -o max_connections=200 bash scripts/with-postgres.sh \
  python3 bench/service_bench.py booking "$build"
run python3 bench/service_bench.py scale "$build"
run python3 bench/service_bench.py health "$build"
# The board with a year of data, in the browser (the web build's large test, its goals held).
run env TAVRO_BIN="$build/src/app/tavro-meeting" TAVRO_HOLD_GOALS=1 node web/tests/run.mjs large.test

echo "== figures"
grep -E 'goal' "$log" | sed 's/^RESULT //'
