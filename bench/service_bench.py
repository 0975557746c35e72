#!/usr/bin/env python3
"""Benchmarks of the running program over HTTP on loopback. Each figure is printed with the
limit it is read against, measured in the same run; these are benchmarks, not tests.

  service_bench.py booking BUILD   committed bookings per second from 32 clients on disjoint
                                   slots, with p50 and p99 latency, against the raw
                                   booking-shaped transaction loop run by one client: on SQLite
                                   (WAL, synchronous FULL) the loop of booking_bench; with a
                                   PostgreSQL DATABASE_URL, pgbench with 1 and with 16 clients
  service_bench.py scale BUILD     booking, cancellation, move and availability latency, an
                                   unchanged bootstrap poll (also one right after an
                                   availability request), resident memory after ten polls and
                                   the idle program's CPU, with 100 and with 16,000 stored
                                   meetings seeded through the API, their operations settled
  service_bench.py health BUILD    GET /api/health against a bare Beast coroutine server
  service_bench.py document BUILD BEFORE_BUILD
                                   the staff document under writes, each figure for the program
                                   of BUILD and of BEFORE_BUILD (another commit, built aside) on
                                   copies of the same stores, taking turns: a poll right after
                                   one changed meeting against an unchanged poll, resident
                                   memory after builds under writes, cancellation, move and
                                   availability latency with 20,000 against 100 meetings (alone,
                                   beside staff tabs that poll the document every two seconds,
                                   and with the polls the web UI makes after each of its
                                   writes), and a mixed load of 16 clients in batches without
                                   and with writes

BENCH_SECONDS (default 10) sets the length of each throughput measurement; BENCH_MEETINGS
(default 16000; 20000 for `document`) the size of the large store; BENCH_MIXED (default 50000)
the requests of each program's mixed load. Every result line starts with "RESULT".
"""

import http.client
import copy
import json
import os
import random
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from concurrent.futures import ThreadPoolExecutor

SECONDS = int(os.environ.get("BENCH_SECONDS", "10"))
LARGE = int(os.environ.get("BENCH_MEETINGS", "16000"))
HOUR = 3600
DAY = 86400


def result(text):
    print(f"RESULT {text}", flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


class Client:
    """One keep-alive connection carrying the session cookie."""

    def __init__(self, port, cookie=None):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        self.port = port
        self.cookie = cookie

    def call(self, method, path, body=None):
        headers = {}
        if self.cookie:
            headers["Cookie"] = self.cookie
        data = None
        if method != "GET":
            # Writes are refused without a JSON content type, a body or not.
            headers["Content-Type"] = "application/json"
        if body is not None:
            data = json.dumps(body).encode()
        for attempt in range(2):
            started = time.perf_counter()
            try:
                self.conn.request(method, path, body=data, headers=headers)
                res = self.conn.getresponse()
                payload = res.read()
                break
            except (BrokenPipeError, ConnectionResetError, http.client.RemoteDisconnected):
                # The server closed the kept connection after its last answer: a new one.
                if attempt:
                    raise
                self.conn.close()
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        elapsed = time.perf_counter() - started
        return res.status, payload, elapsed, res

    def get_raw(self, path):
        """GET on a socket of its own, the body taken in straight into one buffer: the time from
        the request to the last byte, without the HTTP client's own work on a large body."""
        if not hasattr(self, "raw"):
            self.raw = socket.create_connection(("127.0.0.1", self.port), timeout=120)
            self.raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        if self.cookie:
            request += f"Cookie: {self.cookie}\r\n"
        started = time.perf_counter()
        self.raw.sendall((request + "\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.raw.recv(65536)
            if not chunk:
                raise RuntimeError(f"GET {path}: connection closed")
            head += chunk
        head, rest = head.split(b"\r\n\r\n", 1)
        status = int(head.split(b" ", 2)[1])
        length = int(re.search(rb"(?im)^content-length:\s*(\d+)", head).group(1))
        body = bytearray(length)
        view = memoryview(body)
        view[:len(rest)] = rest
        got = len(rest)
        while got < length:
            n = self.raw.recv_into(view[got:])
            if n == 0:
                raise RuntimeError(f"GET {path}: connection closed")
            got += n
        return status, bytes(body[:200]), time.perf_counter() - started, None

    def json(self, method, path, body=None):
        status, payload, _, _ = self.call(method, path, body)
        if status != 200:
            raise RuntimeError(f"{method} {path}: {status} {payload[:300]!r}")
        return json.loads(payload)


class Program:
    """tavro-meeting serve on a port of its own, with a data folder of its own."""

    def __init__(self, build, data_dir, database_url=None, practice=True):
        self.binary = os.path.join(build, "src/app/tavro-meeting")
        self.data_dir = data_dir
        self.database_url = database_url
        self.practice = practice
        self.proc = None
        self.port = None

    def start(self):
        self.port = free_port()
        env = dict(os.environ)
        env.update(TAVRO_DATA_DIR=self.data_dir, BIND_ADDR=f"127.0.0.1:{self.port}",
                   TAVRO_NO_BROWSER="1", NO_COLOR="1")
        env.pop("DATABASE_URL", None)
        if self.database_url:
            env["DATABASE_URL"] = self.database_url
        if self.practice:
            env["APP_MODE"] = "demo"
        else:
            env.pop("APP_MODE", None)
        os.makedirs(self.data_dir, exist_ok=True)
        with open(os.path.join(self.data_dir, "..", f"serve-{self.port}.log"), "wb") as log:
            self.proc = subprocess.Popen([self.binary, "serve"], cwd=self.data_dir, env=env,
                                         stdout=log, stderr=subprocess.STDOUT,
                                         stdin=subprocess.DEVNULL)
        wait_for_health(self.port, self.proc)
        return self

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks

    def resident_mib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        return 0.0


def wait_for_health(port, proc=None):
    for _ in range(1200):
        if proc is not None and proc.poll() is not None:
            raise RuntimeError("the program ended before it answered")
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=2)
            c.request("GET", "/api/health")
            if c.getresponse().status == 200:
                return
        except OSError:
            pass
        time.sleep(0.05)
    raise RuntimeError(f"no answer on port {port}")


def sign_up(port):
    c = Client(port)
    status, payload, _, res = c.call("POST", "/api/auth/setup", {
        "name": "Bench", "email": "bench@example.co.id", "password": "bench-12345"})
    if status != 200:
        raise RuntimeError(f"setup: {status} {payload!r}")
    cookie = res.getheader("Set-Cookie").split(";", 1)[0]
    return cookie


def sign_in(port):
    c = Client(port)
    status, payload, _, res = c.call("POST", "/api/auth/login", {
        "email": "bench@example.co.id", "password": "bench-12345"})
    if status != 200:
        raise RuntimeError(f"login: {status} {payload!r}")
    return res.getheader("Set-Cookie").split(";", 1)[0]


def prepare_office(port, cookie, extra_hosts=0):
    """A horizon of 180 days and, when asked, more practice accounts; gives every host id."""
    c = Client(port, cookie)
    c.json("PATCH", "/api/policy", {"before_minutes": 10, "after_minutes": 10,
                                    "horizon_days": 180})
    for n in range(extra_hosts):
        c.json("POST", "/api/hosts", {"name": f"Zoom tambahan {n + 1}",
                                      "email": f"zoom{n + 1}@example.co.id", "capacity": 300})
    doc = c.json("GET", "/api/bootstrap")
    return [h["id"] for h in doc["hosts"]], doc["server_time"]


def meeting_body(host, start, key, topic="Rapat koordinasi anggaran"):
    return {"topic": topic, "division": "Keuangan", "requester": "Ani Wijaya",
            "contact": "ani@example.co.id", "pic": "Budi Santoso",
            "agenda": "Pembahasan anggaran triwulan dan rencana kerja tim", "host_id": host,
            "start_at": start, "end_at": start + 1800, "participants": 20, "start_method": "it",
            "waiting_room": True, "idempotency_key": key}


def first_hour(server_time, days_ahead):
    return (server_time // HOUR + days_ahead * 24) * HOUR


def wrk(url, lua, seconds, connections=32, threads=4):
    out = subprocess.run(["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", "--latency",
                          "-s", lua, url], check=True, capture_output=True, text=True).stdout
    total, elapsed = re.search(r"(\d+) requests in ([\d.]+)(m?s)", out).group(1, 2)
    unit = re.search(r"\d+ requests in [\d.]+(m?s)", out).group(1)
    elapsed = float(elapsed) / (1000 if unit == "ms" else 1)
    failed = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    failed = int(failed.group(1)) if failed else 0
    latencies = {}
    for p in ("50", "99"):
        m = re.search(rf"^\s*{p}%\s+([\d.]+)(us|ms|s)", out, re.M)
        scale = {"us": 1e-3, "ms": 1.0, "s": 1e3}[m.group(2)]
        latencies[p] = float(m.group(1)) * scale
    return int(total), failed, elapsed, latencies


BOOKING_LUA = """
local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("tid", counter)
end
function init(args)
  n = 0
  hosts = {%(hosts)s}
  wrk.method = "POST"
  wrk.headers["Content-Type"] = "application/json"
  wrk.headers["Cookie"] = "%(cookie)s"
end
function request()
  local slot = n * 4 + tid - 1
  n = n + 1
  local host = hosts[slot %% #hosts + 1]
  local start = %(base)d + math.floor(slot / #hosts) * 3600
  local body = string.format('{"topic":"Rapat beban","division":"TI","requester":"Bench",'
    .. '"contact":"","pic":"Bench","agenda":"","host_id":"%%s","start_at":%%d,"end_at":%%d,'
    .. '"participants":5,"start_method":"it","waiting_room":true,'
    .. '"idempotency_key":"bench-%%d-%%d"}', host, start, start + 1800, tid, n)
  return wrk.format(nil, "/api/meetings", nil, body)
end
"""

# The booking-shaped transaction for pgbench: lock-row update, conflict query, reservation
# insert, meeting insert, commit.
PGBENCH_SQL = """
\\set h random(1, 20)
\\set s random(1800000000, 1900000000)
BEGIN;
UPDATE scheduler_lock SET counter=counter+1 WHERE id=1;
SELECT meeting_id,start_at,end_at FROM reservations WHERE host_id='host-' || :h AND start_at < :s + 2400 AND end_at > :s - 600;
INSERT INTO reservations(id,meeting_id,host_id,start_at,end_at) VALUES(gen_random_uuid()::text, 'm', 'host-' || :h, :s - 600, :s + 2400);
INSERT INTO items(kind,id,body) VALUES('meeting', gen_random_uuid()::text, '%(body)s');
END;
"""

SAMPLE_MEETING = json.dumps({
    "id": "m-00000000", **meeting_body("host-00", 1800000000, "k"), "zoom_id": "81234567890",
    "join_url": "https://us02web.zoom.us/j/81234567890?pwd=abcdefghijklmnop",
    "status": "confirmed", "execution": "scheduled", "source": "app", "created_at": 1767484800,
    "updated_at": 1767484800, "revision": 1}, separators=(",", ":"))


def fresh_postgres_database(name):
    base = os.environ["DATABASE_URL"]
    subprocess.run(["dropdb", "--if-exists", name], check=True, capture_output=True)
    subprocess.run(["createdb", name], check=True, capture_output=True)
    parts = urllib.parse.urlsplit(base)
    return urllib.parse.urlunsplit(parts._replace(path="/" + name))


def pgbench_rate(url, clients, seconds, work):
    script = os.path.join(work, "booking.sql")
    with open(script, "w") as f:
        f.write(PGBENCH_SQL % {"body": SAMPLE_MEETING.replace("'", "''")})
    logs = os.path.join(work, f"pgbench-{clients}")
    os.makedirs(logs, exist_ok=True)
    out = subprocess.run(["pgbench", "-n", "-f", script, "-c", str(clients),
                          "-j", str(min(clients, 4)), "-T", str(seconds), "--log",
                          "--log-prefix", os.path.join(logs, "log"), url],
                         check=True, capture_output=True, text=True).stdout
    tps = float(re.search(r"tps = ([\d.]+)", out).group(1))
    latencies = []
    for name in os.listdir(logs):
        with open(os.path.join(logs, name)) as f:
            latencies += [int(line.split()[2]) / 1000 for line in f if line.strip()]
    return tps, percentile(latencies, 50), percentile(latencies, 99)


def raw_sqlite_rate(build):
    out = subprocess.run([os.path.join(build, "bench/booking_bench"),
                          "--benchmark_filter=BM_RawTransaction"],
                         check=True, capture_output=True, text=True).stdout
    out = re.sub(r"\x1b\[[0-9;]*m", "", out)
    line = next(l for l in out.splitlines() if l.startswith("BM_RawTransaction"))
    value = line.split()[-1].removesuffix("/s")
    scale = {"k": 1e3, "M": 1e6}.get(value[-1:], 1)
    return float(value.rstrip("kM")) * scale


def run_booking(build):
    postgres = os.environ.get("DATABASE_URL", "").startswith("postgres")
    engine = "PostgreSQL" if postgres else "SQLite (WAL, synchronous FULL)"
    work = tempfile.mkdtemp(prefix="tavro-bench-")
    program = None
    try:
        url = fresh_postgres_database("tavro_bench_http") if postgres else None
        # The limit is measured before and after the program's run, and the better figure
        # taken: the disk's speed drifts with whatever else the machine does.
        limits = []
        if postgres:
            bench_url = fresh_postgres_database("tavro_bench_raw")
            schema = Program(build, os.path.join(work, "raw"), bench_url).start()
            schema.stop()

            def measure_limit():
                for clients in (1, 16):
                    tps, p50, p99 = pgbench_rate(bench_url, clients, SECONDS, work)
                    result(f"booking {engine}: pgbench, same transaction, {clients} client(s): "
                           f"{tps:.0f}/s, p50 {p50:.1f} ms, p99 {p99:.1f} ms")
                    limits.append(tps)
        else:
            def measure_limit():
                rate = raw_sqlite_rate(build)
                result(f"booking {engine}: raw booking-shaped transaction loop, one client: "
                       f"{rate:.0f}/s")
                limits.append(rate)

        measure_limit()
        program = Program(build, os.path.join(work, "data"), url).start()
        cookie = sign_up(program.port)
        hosts, server_time = prepare_office(program.port, cookie, extra_hosts=15)
        lua = os.path.join(work, "booking.lua")
        with open(lua, "w") as f:
            f.write(BOOKING_LUA % {"hosts": ",".join(f'"{h}"' for h in hosts), "cookie": cookie,
                                   "base": first_hour(server_time, 3)})
        total, failed, elapsed, lat = wrk(f"http://127.0.0.1:{program.port}", lua, SECONDS)
        program.stop()
        http_rate = (total - failed) / elapsed
        result(f"booking {engine}: HTTP POST /api/meetings, 32 clients: {http_rate:.0f}/s "
               f"({total - failed} booked, {failed} refused), p50 {lat['50']:.1f} ms, "
               f"p99 {lat['99']:.1f} ms")
        measure_limit()
        result(f"booking {engine}: ratio {http_rate / max(limits):.2f} against the best limit "
               f"(goal >= 0.5)")
    finally:
        if program:
            program.stop()
        shutil.rmtree(work, ignore_errors=True)


def seed(port, cookie, hosts, base, numbers):
    """Bookings number `numbers` on the given hosts, whole hours from `base`, 16 at a time."""
    local = threading.local()

    def book(n):
        if not hasattr(local, "client"):
            local.client = Client(port, cookie)
        body = meeting_body(hosts[n % len(hosts)], base + (n // len(hosts)) * HOUR,
                            f"seed-{n:08}")
        status, payload, _, _ = local.client.call("POST", "/api/meetings", body)
        if status != 200:
            raise RuntimeError(f"seeding booking {n}: {status} {payload[:200]!r}")

    with ThreadPoolExecutor(16) as pool:
        list(pool.map(book, numbers))


def timed_pair(pairs, samples, make):
    """Median and p90 latency in ms of `samples` calls on each of the programs in `pairs`
    ((client, store) each), the programs taking turns call by call, so that whatever else the
    machine does falls on both alike. `make(store, n)` gives the n-th call's method, path and
    body."""
    times = [[] for _ in pairs]
    for n in range(samples):
        for k, (client, store) in enumerate(pairs):
            method, path, body = make(store, n)
            if method == "RAW":
                status, payload, elapsed, _ = client.get_raw(path)
            else:
                status, payload, elapsed, _ = client.call(method, path, body)
            if status != 200:
                raise RuntimeError(f"{method} {path}: {status} {payload[:200]!r}")
            times[k].append(elapsed * 1000)
    return [(statistics.median(t), percentile(t, 90)) for t in times]


class Store:
    """A data folder seeded through the API with `meetings` bookings, their operations settled,
    and `mails` sent e-mails."""

    def __init__(self, build, work, meetings, mails):
        self.meetings = meetings
        self.data = os.path.join(work, f"data-{meetings}")
        url = f"sqlite://{os.path.join(self.data, 'tavro.db')}?mode=rwc"
        tool = os.path.join(build, "bench/scale_tool")
        self.program = Program(build, self.data).start()
        try:
            cookie = sign_up(self.program.port)
            # Four accounts carry the store (more when the hours of 170 days on four do not
            # hold it); moves go to the next one and to one added for them. Practice mode
            # starts with five accounts.
            seeded = max(4, -(-meetings // (24 * 170)))
            all_hosts, server_time = prepare_office(self.program.port, cookie,
                                                    extra_hosts=seeded + 2 - 5)
            self.seeded_hosts, self.free_hosts = all_hosts[:seeded], all_hosts[seeded:seeded + 2]
            self.base = first_hour(server_time, 3)
            started = time.time()
            # In chunks, each settled beside the running program before the next: a queue of
            # thousands would make every pass of the worker read all of them.
            chunk = 500
            for first in range(0, meetings, chunk):
                seed(self.program.port, cookie, self.seeded_hosts, self.base,
                     range(first, min(meetings, first + chunk)))
                subprocess.run([tool, "settle", url], check=True, capture_output=True)
            print(f"  seeded and settled {meetings} meetings in {time.time() - started:.0f} s",
                  flush=True)
        finally:
            self.program.stop()
        if mails:
            print("  " + subprocess.run([tool, "mails", url, str(mails)], check=True,
                                        capture_output=True, text=True).stdout.strip(),
                  flush=True)

    def availability(self, n):
        start = self.base + (n * 37 % max(1, self.meetings // 4)) * HOUR
        return ("GET", f"/api/availability?start_at={start}&end_at={start + 1800}"
                       f"&participants=10", None)

    def booking(self, n):
        # New bookings on the free account, far from the seeded hours.
        start = self.base + 150 * DAY + n * HOUR
        return ("POST", "/api/meetings", meeting_body(self.free_hosts[0], start,
                                                       f"measure-{n:08}"))

    def clone(self, build, label):
        """The same store in a data folder of its own, served by the program of `build`."""
        other = copy.copy(self)
        other.data = f"{self.data}-{label}"
        shutil.copytree(self.data, other.data)
        other.program = Program(build, other.data)
        return other

    def plan_moves_and_cancels(self, doc, per_host=20):
        def confirmed_on(host):
            return sorted((m for m in doc["meetings"] if m["status"] == "confirmed"
                           and m["host_id"] == host and m["start_at"] >= self.base),
                          key=lambda m: m["start_at"])[:per_host]

        # One meeting per hour on each source account, so no two moves meet on their target.
        self.moves = [(m, self.free_hosts[0]) for m in confirmed_on(self.seeded_hosts[0])]
        self.moves += [(m, self.free_hosts[1]) for m in confirmed_on(self.seeded_hosts[1])]
        self.cancels = confirmed_on(self.seeded_hosts[2]) + confirmed_on(self.seeded_hosts[3])

    def move(self, n):
        meeting, target = self.moves[n]
        return ("POST", f"/api/meetings/{meeting['id']}/move",
                {"host_id": target, "idempotency_key": f"move-{n:08}"})

    def cancel(self, n):
        return ("DELETE", f"/api/meetings/{self.cancels[n]['id']}", None)


def measure_stores(stores):
    """Runs the seeded stores' programs side by side and measures each figure on all of them in
    the same minutes."""
    figures = [{} for _ in stores]
    for store in stores:
        store.program.start()
    try:
        clients = [Client(store.program.port, sign_in(store.program.port)) for store in stores]
        pairs = list(zip(clients, stores))
        # Idle: nothing asks anything; the workers make their rounds.
        time.sleep(3)
        before = [(store.program.cpu_seconds(), time.time()) for store in stores]
        time.sleep(20)
        for f, store, (cpu, wall) in zip(figures, stores, before):
            f["idle_cores"] = (store.program.cpu_seconds() - cpu) / (time.time() - wall)

        for client in clients:
            client.call("GET", "/api/bootstrap")
        for f, t in zip(figures, timed_pair(pairs, 10,
                                            lambda store, n: ("GET", "/api/bootstrap", None))):
            f["bootstrap_client"] = t
        # The same polls read off the socket as they come: the program's part of the time.
        for f, t in zip(figures, timed_pair(pairs, 10,
                                            lambda store, n: ("RAW", "/api/bootstrap", None))):
            f["bootstrap"] = t
        for f, store in zip(figures, stores):
            f["rss_mib"] = store.program.resident_mib()
        for f, t in zip(figures, timed_pair(pairs, 100,
                                            lambda store, n: store.availability(n))):
            f["availability"] = t
        # An availability request holds a write transaction and commits it, writing nothing:
        # the poll right after it finds the data unchanged. Measured before any booking: the
        # worker carries the operation of each measured booking through later, one every cycle,
        # and each of those writes rightly makes the next poll build the document again.
        polls = [[] for _ in stores]
        for n in range(10):
            timed_pair(pairs, 1, lambda store, _: store.availability(n))
            for k, (t, _) in enumerate(timed_pair(
                    pairs, 1, lambda store, _: ("RAW", "/api/bootstrap", None))):
                polls[k].append(t)
        for f, t in zip(figures, polls):
            f["bootstrap_after_availability"] = (statistics.median(t), percentile(t, 90))
        for f, t in zip(figures, timed_pair(pairs, 100, lambda store, n: store.booking(n))):
            f["booking"] = t
        for client, store in pairs:
            store.plan_moves_and_cancels(client.json("GET", "/api/bootstrap"))
        for name, count in (("move", lambda s: len(s.moves)),
                            ("cancel", lambda s: len(s.cancels))):
            samples = min(count(store) for store in stores)
            for f, t in zip(figures, timed_pair(
                    pairs, samples, lambda store, n: getattr(store, name)(n))):
                f[name] = t
    finally:
        for store in stores:
            store.program.stop()
    return figures


def run_scale(build):
    work = tempfile.mkdtemp(prefix="tavro-scale-")
    try:
        print("store of 100 meetings", flush=True)
        small_store = Store(build, work, 100, 0)
        print(f"store of {LARGE} meetings", flush=True)
        large_store = Store(build, work, LARGE, 20000)
        print("measuring both, side by side", flush=True)
        small, large = measure_stores([small_store, large_store])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for name, goal in (("booking", 1.5), ("cancel", 1.5), ("move", 1.5), ("availability", 1.5),
                       ("bootstrap", 10), ("bootstrap_client", 10)):
        (s50, s90), (l50, l90) = small[name], large[name]
        label = {"bootstrap": "bootstrap (last byte off the socket)",
                 "bootstrap_client": "bootstrap (through the HTTP client)"}.get(name, name)
        result(f"scale {label}: median {s50:.2f} ms (p90 {s90:.2f}) at 100, {l50:.2f} ms "
               f"(p90 {l90:.2f}) at {LARGE}: ratio {l50 / s50:.2f} (goal <= {goal})")
    (u50, _), (a50, a90) = large["bootstrap"], large["bootstrap_after_availability"]
    result(f"scale bootstrap poll after an availability request at {LARGE}: median {a50:.2f} ms "
           f"(p90 {a90:.2f}) against {u50:.2f} ms for a poll with nothing in between: ratio "
           f"{a50 / u50:.2f} (goal <= 1.5)")
    result(f"scale resident memory after ten bootstrap polls at {LARGE}: "
           f"{large['rss_mib']:.0f} MiB (goal <= 100; at 100 meetings {small['rss_mib']:.0f})")
    result(f"scale idle program with {LARGE} meetings and 20000 sent e-mails: "
           f"{large['idle_cores']:.4f} cores (goal <= 0.01; at 100 meetings "
           f"{small['idle_cores']:.4f})")


DOC_MEETINGS = int(os.environ.get("BENCH_MEETINGS", "20000"))
MIXED = int(os.environ.get("BENCH_MIXED", "50000"))


class Tab(threading.Thread):
    """An open staff tab: polls the document every `interval` seconds until stopped."""

    def __init__(self, port, cookie, interval):
        super().__init__(daemon=True)
        self.client = Client(port, cookie)
        self.interval = interval
        self.stopped = threading.Event()

    def run(self):
        while not self.stopped.wait(self.interval):
            self.client.get_raw("/api/bootstrap")

    def stop(self):
        self.stopped.set()
        self.join()


class Plan:
    """The writes one program's copy of a store is given, each used once: bookings on the free
    accounts from day 100 on, moves of the first meetings of two seeded accounts to the free
    ones, cancellations of the first meetings of two others."""

    def __init__(self, store, doc, per_host):
        store.plan_moves_and_cancels(doc, per_host)
        self.store = store
        self.moves = list(store.moves)
        self.cancels = list(store.cancels)
        self.used = {"booking": 0, "move": 0, "cancel": 0}
        self.lock = threading.Lock()

    def take(self, what):
        with self.lock:
            n = self.used[what]
            self.used[what] = n + 1
        store = self.store
        if what == "booking":
            start = store.base + 100 * DAY + (n // 2) * HOUR
            return ("POST", "/api/meetings",
                    meeting_body(store.free_hosts[n % 2], start, f"plan-{n:08}"))
        if what == "move":
            meeting, target = self.moves[n]
            return ("POST", f"/api/meetings/{meeting['id']}/move",
                    {"host_id": target, "idempotency_key": f"plan-move-{n:08}"})
        return ("DELETE", f"/api/meetings/{self.cancels[n]['id']}", None)


def call_made(client, request):
    method, path, body = request
    if method == "RAW":
        return client.get_raw(path)
    return client.call(method, path, body)


def poll_after_change(pairs, samples):
    """Per program: unchanged polls, and polls right after a change of one meeting (its booking
    texts completed: the meeting and an audit entry, no operation), times off the socket."""
    unchanged = [[] for _ in pairs]
    changed = [[] for _ in pairs]
    for n in range(samples):
        for k, (client, plan) in enumerate(pairs):
            client.get_raw("/api/bootstrap")  # whatever the worker wrote meanwhile
            unchanged[k].append(client.get_raw("/api/bootstrap")[2] * 1000)
            meeting = plan.cancels[-1 - n]
            status, payload, _, _ = client.call(
                "PATCH", f"/api/meetings/{meeting['id']}/info",
                {"division": f"Bagian {n}", "requester": "Ani Wijaya", "contact": "",
                 "pic": "Budi Santoso", "participants": 20 + n})
            if status != 200:
                raise RuntimeError(f"meeting info: {status} {payload[:200]!r}")
            changed[k].append(client.get_raw("/api/bootstrap")[2] * 1000)
    return [(statistics.median(u), statistics.median(c), percentile(c, 90))
            for u, c in zip(unchanged, changed)]


def follow_ups(port, cookie):
    """What the web UI does after one of its writes that goes on to Zoom: polls the document at
    once and again 0.7, 1.6 and 3.2 s later, while its user goes on."""
    def run():
        client = Client(port, cookie)
        waited = 0.0
        for at in (0.0, 0.7, 1.6, 3.2):
            time.sleep(at - waited)
            waited = at
            client.get_raw("/api/bootstrap")

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread


MANNERS = {
    "alone": "alone",
    "tabs": "beside polling tabs",
    "ui": "as the web UI does",
}


def latencies(pairs, what, samples, manner):
    """Median latency in ms of `samples` requests of one kind on each program, taking turns.
    `alone`: back to back, nothing else asked. `tabs`: an open tab polls the document every two
    seconds, and every write is followed by a poll. `ui`: every write is followed by the web
    UI's polls (at once, 0.7, 1.6 and 3.2 s later) while the next request comes 0.3 s after it;
    an availability request comes 0.3 s after a booking and its polls."""
    tabs = [Tab(client.port, client.cookie, 2.0) for client, _ in pairs] \
        if manner == "tabs" else []
    for tab in tabs:
        tab.start()
    polls = []
    times = [[] for _ in pairs]
    try:
        for n in range(samples):
            for k, (client, plan) in enumerate(pairs):
                if what == "availability":
                    if manner == "ui":
                        status, payload, _, _ = call_made(client, plan.take("booking"))
                        if status != 200:
                            raise RuntimeError(f"booking: {status} {payload[:200]!r}")
                        polls.append(follow_ups(client.port, client.cookie))
                        time.sleep(0.3)
                    # Hours no other manner asked for, all within the booking horizon.
                    request = plan.store.availability(n + {"alone": 0, "tabs": 1000,
                                                           "ui": 3000}[manner])
                else:
                    request = plan.take(what)
                status, payload, elapsed, _ = call_made(client, request)
                if status != 200:
                    raise RuntimeError(f"{what}: {status} {payload[:200]!r}")
                times[k].append(elapsed * 1000)
                if what != "availability" and manner == "tabs":
                    client.get_raw("/api/bootstrap")
                if what != "availability" and manner == "ui":
                    polls.append(follow_ups(client.port, client.cookie))
                    time.sleep(0.3)
    finally:
        for tab in tabs:
            tab.stop()
        for poll in polls:
            poll.join()
    return [statistics.median(t) for t in times]


def mixed_batch(port, cookie, plan, requests, writes, seed):
    """`requests` calls from 16 clients at once, each client's drawn at random: polls of the
    document (3%), availability (40%), failed sign-ins (0.5%, each an Argon2 check), the
    sign-in state (the rest) and, in a batch with writes, bookings (6%), cancellations (3%) and
    moves (2%). Gives requests per second and the refused writes."""
    refused = [0]
    lock = threading.Lock()

    def one_client(c):
        rnd = random.Random(seed * 1000 + c)
        client = Client(port, cookie)
        stranger = Client(port)
        for i in range(requests // 16):
            x = rnd.random()
            if x < 0.03:
                request, who = ("RAW", "/api/bootstrap", None), client
            elif x < 0.035:
                request, who = ("POST", "/api/auth/login",
                                {"email": f"tamu{c}-{i}@example.co.id",
                                 "password": "bukan-sandinya"}), stranger
            elif x < 0.435:
                request, who = plan.store.availability(rnd.randrange(100000)), client
            elif writes and x < 0.495:
                request, who = plan.take("booking"), client
            elif writes and x < 0.525:
                request, who = plan.take("cancel"), client
            elif writes and x < 0.545:
                request, who = plan.take("move"), client
            else:
                request, who = ("GET", "/api/auth/state", None), client
            status, payload, _, _ = call_made(who, request)
            if request[0] != "RAW" and request[1] != "/api/auth/login" and status != 200:
                with lock:
                    refused[0] += 1

    started = time.perf_counter()
    with ThreadPoolExecutor(16) as pool:
        list(pool.map(one_client, range(16)))
    return (requests // 16 * 16) / (time.perf_counter() - started), refused[0]


def run_document(build, before_build):
    work = tempfile.mkdtemp(prefix="tavro-document-")
    labels = ("before", "after")
    try:
        print("store of 100 meetings", flush=True)
        small = Store(build, work, 100, 0)
        print(f"store of {DOC_MEETINGS} meetings", flush=True)
        large = Store(build, work, DOC_MEETINGS, 0)
        stores = {}
        for label, b in zip(labels, (before_build, build)):
            stores[label] = (small.clone(b, label), large.clone(b, label))
        everything = [store for pair in stores.values() for store in pair]
        for store in everything:
            store.program.start()
        try:
            cookies = [sign_in(store.program.port) for store in everything]
            clients = [Client(store.program.port, cookie)
                       for store, cookie in zip(everything, cookies)]
            # The same meetings on every copy: the plans are read from one document.
            docs = {id(store): client.json("GET", "/api/bootstrap")
                    for store, client in zip(everything, clients)}
            plans = [Plan(store, docs[id(store)], 700) for store in everything]
            # before-small, before-large, after-small, after-large
            large_pairs = [(clients[1], plans[1]), (clients[3], plans[3])]
            all_pairs = list(zip(clients, plans))

            print("polls after one changed meeting", flush=True)
            polls = poll_after_change(large_pairs, 20)
            memory = [everything[1].program.resident_mib(), everything[3].program.resident_mib()]
            for label, (u, c, c90) in zip(labels, polls):
                result(f"document {label}: poll right after one changed meeting at "
                       f"{DOC_MEETINGS}: median {c:.1f} ms (p90 {c90:.1f}) against {u:.1f} ms "
                       f"unchanged: ratio {c / u:.2f} (goal <= 3)")
            for label, rss in zip(labels, memory):
                result(f"document {label}: resident memory at {DOC_MEETINGS} meetings after 20 "
                       f"builds under writes: {rss:.0f} MiB (goal <= 100)")

            for manner, words in MANNERS.items():
                print(f"latency {words}", flush=True)
                for what in ("availability", "cancel", "move"):
                    # The store of 100 holds 50 meetings to move and 50 to cancel.
                    samples = 60 if what == "availability" and manner != "ui" else 16
                    t = latencies(all_pairs, what, samples, manner)
                    for label, (s50, l50) in zip(labels, ((t[0], t[1]), (t[2], t[3]))):
                        result(f"document {label}: {what} {words}: median {s50:.1f} ms at 100, "
                               f"{l50:.1f} ms at {DOC_MEETINGS}: ratio {l50 / s50:.2f} "
                               f"(goal <= 1.5)")

            print(f"mixed load, {MIXED} requests per program", flush=True)
            turns = 5
            per_batch = MIXED // (2 * turns)
            rates = {label: [] for label in labels}
            for turn in range(turns):
                for writes in (False, True):
                    for label, k in zip(labels, (1, 3)):
                        rate, refused = mixed_batch(everything[k].program.port, cookies[k],
                                                    plans[k], per_batch, writes,
                                                    turn * 2 + writes)
                        rates[label].append((writes, rate, refused))
            for label in labels:
                line = ", ".join(f"{'W' if w else 'R'} {r:.0f}" for w, r, _ in rates[label])
                refused = sum(x for _, _, x in rates[label])
                ratios = [rates[label][i + 1][1] / rates[label][i][1]
                          for i in range(0, len(rates[label]), 2)]
                result(f"document {label}: mixed load at {DOC_MEETINGS}, batches of "
                       f"{per_batch} requests/s: {line} ({refused} writes refused); with writes "
                       f"against one turn earlier: {min(ratios):.2f}-{max(ratios):.2f} "
                       f"(goal >= 1)")
        finally:
            for store in everything:
                store.program.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def health_rate(port, seconds):
    url = f"http://127.0.0.1:{port}/api/health"
    out = subprocess.run(["wrk", "-t4", "-c64", f"-d{seconds}s", url], check=True,
                         capture_output=True, text=True).stdout
    if re.search(r"Non-2xx|Socket errors", out):
        print(out, file=sys.stderr)
    return float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))


def cpu_seconds_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def io_threads_of(pid):
    """Threads of the process that ran during the load: those with CPU time of their own."""
    busy = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        busy += (int(fields[11]) + int(fields[12])) > 0
    return busy


def run_health(build):
    """The machine is shared, so the two servers take turns in short slices and the figure is
    the median of the slice pairs' ratios. Beside requests per second it gives the CPU time each
    server spends per request, which a busy machine disturbs much less."""
    work = tempfile.mkdtemp(prefix="tavro-health-")
    program = minimal = None
    slices = 5
    seconds = max(1, SECONDS // slices)
    try:
        program = Program(build, os.path.join(work, "data"), practice=False).start()
        minimal = subprocess.Popen([os.path.join(build, "bench/http_minimal_server"), "0"],
                                   stdout=subprocess.PIPE, text=True)
        minimal_port = int(minimal.stdout.readline())
        wait_for_health(minimal_port)
        for port in (program.port, minimal_port):
            health_rate(port, 1)
        ratios, cpu_ratios, rates = [], [], []
        for _ in range(slices):
            pair = []
            for pid, port in ((program.proc.pid, program.port), (minimal.pid, minimal_port)):
                before = cpu_seconds_of(pid)
                rate = health_rate(port, seconds)
                pair.append((rate, (cpu_seconds_of(pid) - before) / (rate * seconds) * 1e6))
            (real, real_us), (bare, bare_us) = pair
            rates.append((real, bare, real_us, bare_us))
            ratios.append(real / bare)
            cpu_ratios.append(bare_us / real_us)
        real, bare, real_us, bare_us = (statistics.median(r[i] for r in rates) for i in range(4))
        result(f"health: tavro-meeting {real:.0f}/s, bare Beast server {bare:.0f}/s (medians of "
               f"{slices} alternating {seconds}s slices): ratio {statistics.median(ratios):.2f} "
               f"(slices {min(ratios):.2f}-{max(ratios):.2f}; goal >= 0.8)")
        result(f"health CPU per request: tavro-meeting {real_us:.1f} us, bare {bare_us:.1f} us: "
               f"ratio {statistics.median(cpu_ratios):.2f}; threads that ran: tavro-meeting "
               f"{io_threads_of(program.proc.pid)}, bare {io_threads_of(minimal.pid)}")
    finally:
        if program:
            program.stop()
        if minimal:
            minimal.terminate()
            minimal.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if sys.argv[1:2] == ["document"] and len(sys.argv) == 4:
        run_document(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
        return 0
    if len(sys.argv) != 3 or sys.argv[1] not in ("booking", "scale", "health"):
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[2])
    {"booking": run_booking, "scale": run_scale, "health": run_health}[sys.argv[1]](build)
    return 0


if __name__ == "__main__":
    sys.exit(main())
