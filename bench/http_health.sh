#!/usr/bin/env bash
# http_health.sh [BUILD_DIR]: GET /api/health requests per second over 64 keep-alive connections
# (wrk), against the real `tavro-meeting serve` and against a minimal Beast server measured in
# the same run; prints both rates and their ratio (goal: at least 0.5).
# BENCH_SECONDS (default 10) sets the length of each measurement.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${BENCH_SECONDS:-10}
threads=${BENCH_WRK_THREADS:-4}

# An existing build folder is reused (optimised unless it was configured as Debug).
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DTAVRO_BENCH=ON >/dev/null
else
  cmake -S . -B "$build" -DTAVRO_BENCH=ON >/dev/null
fi
build=$(cd "$build" && pwd)
cmake --build "$build" --target tavro-meeting http_minimal_server -- -j"$(nproc)" >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

wait_for_health() {
  for _ in $(seq 1 600); do
    if curl -sf "http://127.0.0.1:$1/api/health" >/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "no answer on port $1" >&2
  exit 1
}

rate() {
  # Warm up, then measure.
  wrk -t"$threads" -c64 -d1s "http://127.0.0.1:$1/api/health" >/dev/null
  wrk -t"$threads" -c64 -d"${seconds}s" "http://127.0.0.1:$1/api/health" |
    awk '/^Requests\/sec:/ { print $2 } /Non-2xx|Socket errors/ { print "wrk: " $0 > "/dev/stderr" }'
}

real_port=$(free_port)
mkdir -p "$work/data"
(cd "$work" && TAVRO_DATA_DIR="$work/data" BIND_ADDR="127.0.0.1:$real_port" TAVRO_NO_BROWSER=1 \
  NO_COLOR=1 exec "$build/src/app/tavro-meeting" serve >"$work/serve.out" 2>&1 </dev/null) &
pids+=($!)
wait_for_health "$real_port"

"$build/bench/http_minimal_server" 0 >"$work/minimal.out" &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/minimal.out" ] && break; sleep 0.05; done
minimal_port=$(head -n1 "$work/minimal.out")
wait_for_health "$minimal_port"

real=$(rate "$real_port")
minimal=$(rate "$minimal_port")
echo "tavro-meeting serve: $real requests/s"
echo "minimal Beast server: $minimal requests/s"
awk -v a="$real" -v b="$minimal" 'BEGIN { printf "ratio: %.2f (goal 0.50)\n", a / b }'
