#!/usr/bin/env bash
# http_booking.sh [BUILD_DIR]: committed bookings per second through POST /api/meetings over 32
# keep-alive connections (wrk, disjoint slots on the five practice hosts), against the raw SQLite
# booking loop of booking_bench measured in the same run with the same journal (write-ahead
# log) and synchronous (FULL) settings; prints both rates and their ratio (goal: at least 0.5).
# BENCH_SECONDS (default 10) sets the length of the HTTP measurement.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${BENCH_SECONDS:-10}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DTAVRO_BENCH=ON >/dev/null
else
  cmake -S . -B "$build" -DTAVRO_BENCH=ON >/dev/null
fi
build=$(cd "$build" && pwd)
cmake --build "$build" --target tavro-meeting booking_bench -- -j"${JOBS:-$(nproc)}" >/dev/null

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
(cd "$work" && APP_MODE=demo TAVRO_DATA_DIR="$work/data" BIND_ADDR="127.0.0.1:$port" \
  TAVRO_NO_BROWSER=1 NO_COLOR=1 "$build/src/app/tavro-meeting" >"$work/out.txt" 2>&1) &
pid=$!
for _ in $(seq 1 300); do
  curl -fs "http://127.0.0.1:$port/api/health" >/dev/null 2>&1 && break
  sleep 0.1
done
cookie=$(curl -fs -D - -o /dev/null -H 'Content-Type: application/json' \
  -d '{"name":"Bench","email":"bench@example.co.id","password":"bench-12345"}' \
  "http://127.0.0.1:$port/api/auth/setup" | tr -d '\r' | sed -n 's/^[Ss]et-[Cc]ookie: \([^;]*\).*/\1/p')

# Slots: whole hours from two days ahead, spread over the five hosts, never handed out twice.
base=$(( ($(date +%s) / 3600 + 48) * 3600 ))
cat >"$work/booking.lua" <<LUA
local threads = {}
local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("tid", counter)
  table.insert(threads, thread)
end
function init(args)
  n = 0
  wrk.method = "POST"
  wrk.headers["Content-Type"] = "application/json"
  wrk.headers["Cookie"] = "$cookie"
end
function request()
  local slot = (n * 4 + tid - 1)
  n = n + 1
  local host = "host-" .. (slot % 5 + 1)
  local start = $base + math.floor(slot / 5) * 3600
  local body = string.format('{"topic":"Rapat beban","division":"TI","requester":"Bench",'
    .. '"contact":"","pic":"Bench","agenda":"","host_id":"%s","start_at":%d,"end_at":%d,'
    .. '"participants":5,"start_method":"it","waiting_room":true,'
    .. '"idempotency_key":"bench-%d-%d"}', host, start, start + 1800, tid, n)
  return wrk.format(nil, "/api/meetings", nil, body)
end
LUA
out=$(wrk -t4 -c32 -d"${seconds}s" -s "$work/booking.lua" "http://127.0.0.1:$port")
total=$(echo "$out" | sed -n 's/^ *\([0-9]*\) requests in \([0-9.]*\)s.*/\1/p')
elapsed=$(echo "$out" | sed -n 's/^ *[0-9]* requests in \([0-9.]*\)s.*/\1/p')
failed=$(echo "$out" | sed -n 's/^ *Non-2xx or 3xx responses: *\([0-9]*\).*/\1/p')
failed=${failed:-0}
http_rate=$(python3 -c "print(f'{($total - $failed) / $elapsed:.0f}')")
echo "HTTP POST /api/meetings: $((total - failed)) booked, $failed refused, ${http_rate}/s"

raw=$("$build/bench/booking_bench" --benchmark_filter=BM_RawTransaction 2>/dev/null \
  | grep BM_RawTransaction | sed 's/\x1b\[[0-9;]*m//g' | awk '{print $NF}' | sed 's#/s$##')
raw_rate=$(python3 -c "
v = '$raw'
scale = {'k': 1e3, 'M': 1e6}.get(v[-1:], 1)
print(f'{float(v.rstrip(\"kM\")) * scale:.0f}')")
echo "raw SQLite booking loop (WAL, synchronous FULL): ${raw_rate}/s"
python3 -c "print(f'ratio: {$http_rate / $raw_rate:.2f}x (goal >= 0.5)')"
