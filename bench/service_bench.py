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
  service_bench.py store NEW_BUILD LAST_BUILD ORIGINAL_BUILD
                                   what recording the changes of `items` costs, for the programs
                                   of NEW_BUILD, of LAST_BUILD (the build before it) and of
                                   ORIGINAL_BUILD (one that records none), builds taking turns:
                                   one statement changing 5,000 meetings, made as an outside
                                   writer makes it, against the same statement on a copy of the
                                   table with its indexes and no trigger; the restore of one
                                   backup of 20,000 meetings against ORIGINAL_BUILD's, on a new
                                   store and on one in use (the same meetings put in by another
                                   writer, the change table full), there also against the same
                                   restore with the item-change triggers dropped; with a
                                   PostgreSQL DATABASE_URL also pgbench changing single meetings
                                   beside the serving program and a polling staff tab (its rate
                                   and what the change table and autovacuum are left with), and
                                   the booking figure above for each build, forth and back.
                                   With PostgreSQL also, for NEW_BUILD and LAST_BUILD, the change
                                   table emptied by its reader and analyzed so that its statistics
                                   say it is empty: the poll after another writer's 8,200 and
                                   16,400 changes and, after 50,000 changes with no poll, the
                                   seconds until a booking made at once is confirmed and until the
                                   worker has trimmed the table, then the poll

BENCH_SECONDS (default 10; 60 for the outside writes of `store`) sets the length of each
throughput measurement; BENCH_MEETINGS (default 16000; 20000 for `document` and `store`) the size
of the large store; BENCH_MIXED (default 50000) the requests of each program's mixed load. Every
result line starts with "RESULT".
"""

import base64
import http.client
import copy
import json
import os
import random
import re
import shutil
import signal
import socket
import sqlite3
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

    def __init__(self, port, cookie=None, timeout=120):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
        self.port = port
        self.cookie = cookie
        self.timeout = timeout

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
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port,
                                                       timeout=self.timeout)
        elapsed = time.perf_counter() - started
        return res.status, payload, elapsed, res

    def get_raw(self, path):
        """GET on a socket of its own, the body taken in straight into one buffer: the time from
        the request to the last byte, without the HTTP client's own work on a large body."""
        if not hasattr(self, "raw"):
            self.raw = socket.create_connection(("127.0.0.1", self.port),
                                                timeout=self.timeout)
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


def run_booking(build, label=""):
    postgres = os.environ.get("DATABASE_URL", "").startswith("postgres")
    engine = "PostgreSQL" if postgres else "SQLite (WAL, synchronous FULL)"
    if label:
        engine += f", {label}"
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
        return http_rate, http_rate / max(limits)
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


WRITE_SECONDS = int(os.environ.get("BENCH_SECONDS", "60"))
STATEMENT_ROWS = 5000
# What `item_changes` holds in an office that has run a while: the window kept by the build
# before the new one, which the new one's SQLite pruning also keeps (plus up to 1,024).
CHANGES_KEPT = 32768
BACKUP_PASSWORD = "cadangan-bench-12345"
LOG_PROBLEM = re.compile(r"^\d\d:\d\d:\d\d\s+(ERROR|WARN)\b")


class Sql:
    """Statements on a program's database from outside the program, as any other writer makes
    them: Python's sqlite3 (WAL, synchronous FULL, as the program opens the file) or psql."""

    def __init__(self, sqlite_path=None, url=None):
        self.url = url
        self.conn = None
        if sqlite_path:
            self.conn = sqlite3.connect(sqlite_path, isolation_level=None, timeout=60)
            self.conn.execute("PRAGMA journal_mode=WAL")
            self.conn.execute("PRAGMA synchronous=FULL")

    def psql(self, *args, stdin=None):
        return subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", self.url,
                               *args], input=stdin, check=True, capture_output=True,
                              text=True).stdout

    def run(self, *statements):
        """Each statement on its own, outside any transaction (VACUUM takes no other)."""
        for statement in statements:
            if self.conn:
                self.conn.execute(statement)
            else:
                self.psql("-c", statement)

    def rows(self, query):
        if self.conn:
            return self.conn.execute(query).fetchall()
        out = self.psql("-A", "-t", "-F", "\x1f", "-c", query)
        return [tuple(line.split("\x1f")) for line in out.splitlines() if line]

    def value(self, query):
        return self.rows(query)[0][0]

    def has_table(self, name):
        if self.conn:
            query = f"SELECT count(*) FROM sqlite_master WHERE type='table' AND name='{name}'"
        else:
            query = f"SELECT count(*) FROM pg_tables WHERE tablename='{name}'"
        return int(self.value(query)) > 0

    def timed(self, statement):
        """Seconds one statement takes, its commit included."""
        if self.conn:
            started = time.perf_counter()
            self.conn.execute(statement)
            return time.perf_counter() - started
        # The server's own measure: psql's start and connection stay out of it.
        out = self.psql("-c", "\\timing on", "-c", statement)
        return float(re.search(r"Time: ([\d.]+) ms", out).group(1)) / 1000

    def insert(self, table, columns, rows):
        if self.conn:
            marks = ",".join("?" * len(columns))
            self.conn.execute("BEGIN")
            self.conn.executemany(f"INSERT INTO {table}({','.join(columns)}) VALUES({marks})",
                                  rows)
            self.conn.execute("COMMIT")
            return

        def field(value):
            text = str(value)
            for raw, escaped in (("\\", "\\\\"), ("\t", "\\t"), ("\n", "\\n"), ("\r", "\\r")):
                text = text.replace(raw, escaped)
            return text

        data = "".join("\t".join(field(v) for v in row) + "\n" for row in rows)
        self.psql("-c", f"COPY {table}({','.join(columns)}) FROM STDIN", stdin=data)

    def close(self):
        if self.conn:
            self.conn.close()
            self.conn = None


def add_meetings(sql, count, prefix):
    """`count` more meetings made from one of the practice data, `prefix`-0 onwards, on the
    practice accounts in turn at whole hours from a month ahead, half an hour each, with their
    reservations (ten minutes either side, the practice policy): a store the program reads as
    its own, written while it is stopped."""
    template = json.loads(sql.value(
        "SELECT body FROM items WHERE kind='meeting' ORDER BY id LIMIT 1"))
    hosts = [row[0] for row in sql.rows("SELECT id FROM items WHERE kind='host' ORDER BY id")]
    first = first_hour(int(time.time()), 30)
    items, reservations = [], []
    for n in range(count):
        key, host = f"{prefix}-{n}", hosts[n % len(hosts)]
        start = first + (n // len(hosts)) * HOUR
        body = dict(template, id=key, host_id=host, start_at=start, end_at=start + 1800,
                    participants=20, topic=f"Rapat koordinasi {n}")
        items.append(("meeting", key, json.dumps(body, ensure_ascii=False,
                                                 separators=(",", ":"))))
        reservations.append((key, key, host, start - 600, start + 2400))
    sql.insert("items", ("kind", "id", "body"), items)
    sql.insert("reservations", ("id", "meeting_id", "host_id", "start_at", "end_at"),
               reservations)


def fill_changes(sql):
    """Fills the change table up to the window an office's table holds after a while, when the
    build has one: the rows the triggers prune are then there to prune."""
    if not sql.has_table("item_changes"):
        return
    if sql.conn:
        sql.run(f"WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM g "
                f"WHERE n<{CHANGES_KEPT}) INSERT INTO item_changes(kind,id) "
                f"SELECT 'meeting','bench-'||(n%{STATEMENT_ROWS}) FROM g")
    else:
        sql.run(f"INSERT INTO item_changes(kind,id) SELECT 'meeting','bench-'||(g%"
                f"{STATEMENT_ROWS}) FROM generate_series(1,{CHANGES_KEPT}) g")


def program_problems(program):
    """The program's ERROR and WARN lines, from the log Program writes beside its data."""
    path = os.path.join(program.data_dir, "..", f"serve-{program.port}.log")
    try:
        with open(path, errors="replace") as f:
            return [line.rstrip() for line in f if LOG_PROBLEM.match(line)]
    except OSError:
        return []


def note_problems(what, lines):
    if lines:
        print(f"  {what}: {len(lines)} ERROR/WARN line(s) in the program's log, first: "
              f"{lines[0]}", flush=True)


def statement_store(label, build, work, postgres):
    """A database with the schema of `build`, its practice data and STATEMENT_ROWS more
    meetings, its change table full to the window, and beside `items` a copy with the same rows
    and indexes but no trigger."""
    data = os.path.join(work, f"statement-{'pg' if postgres else 'sqlite'}-{label}", "data")
    url = fresh_postgres_database(f"tavro_statement_{label}") if postgres else None
    program = Program(build, data, url).start()
    program.stop()
    note_problems(f"{label} creating its schema", program_problems(program))
    sql = Sql(url=url) if postgres else Sql(sqlite_path=os.path.join(data, "tavro.db"))
    add_meetings(sql, STATEMENT_ROWS, "bench")
    if postgres:
        sql.run("CREATE TABLE items_copy (LIKE items INCLUDING ALL)",
                "INSERT INTO items_copy SELECT * FROM items")
    else:
        sql.run("CREATE TABLE items_copy (kind TEXT NOT NULL, id TEXT NOT NULL, "
                "body TEXT NOT NULL, PRIMARY KEY(kind,id))")
        for (index,) in sql.rows("SELECT sql FROM sqlite_master WHERE type='index' AND "
                                 "tbl_name='items' AND sql IS NOT NULL"):
            copy_index, n = re.subn(r"^CREATE INDEX (\w+) ON items\(",
                                    r"CREATE INDEX \1_copy ON items_copy(", index)
            if n != 1:
                raise RuntimeError(f"index of items not understood: {index}")
            sql.run(copy_index)
        sql.run("INSERT INTO items_copy SELECT * FROM items")
    fill_changes(sql)
    if postgres:
        # Vacuumed by hand between rounds: an autovacuum started by one statement's dead rows
        # would otherwise run during another's.
        for table in ("items", "items_copy", "item_changes"):
            if sql.has_table(table):
                sql.run(f"ALTER TABLE {table} SET (autovacuum_enabled=off)")
        sql.run("VACUUM ANALYZE")
    return sql


def flip(table, old, new):
    return (f"UPDATE {table} SET body=replace(body,'\"participants\":{old},',"
            f"'\"participants\":{new},') WHERE kind='meeting'")


def measure_statements(builds, work, postgres):
    """One statement changing every meeting, on `items` and on its trigger-less copy, as an
    outside writer makes it; per build, the tables and the builds taking turns. The first round
    warms the caches and is not counted; VACUUM after each round keeps dead rows of one round
    from slowing the next, and a checkpoint the writing of one round's pages from landing on a
    statement of the next. Beside the medians, the ratio of the fastest runs: the machine's other
    work now and then adds a few hundred milliseconds to one statement."""
    engine = "PostgreSQL" if postgres else "SQLite (WAL, synchronous FULL)"
    stores = [(label, statement_store(label, build, work, postgres)) for label, build in builds]
    rounds = 9
    times = {label: {"items": [], "items_copy": []} for label, _ in builds}
    try:
        for r in range(rounds + 1):
            old, new = (20, 21) if r % 2 == 0 else (21, 20)
            order = stores if r % 2 == 0 else stores[::-1]
            for label, sql in order:
                tables = ("items", "items_copy") if r % 2 == 0 else ("items_copy", "items")
                for table in tables:
                    seconds = sql.timed(flip(table, old, new))
                    if r:
                        times[label][table].append(seconds)
                    changed = int(sql.value(f"SELECT count(*) FROM {table} WHERE kind='meeting' "
                                            f"AND body LIKE '%\"participants\":{new},%'"))
                    if changed < STATEMENT_ROWS:
                        raise RuntimeError(f"{label} {table}: {changed} rows changed")
                if postgres:
                    sql.run("VACUUM items", "VACUUM items_copy",
                            *(["VACUUM item_changes"] if sql.has_table("item_changes") else []))
                    checkpoint(sql)
        rows = int(stores[0][1].value("SELECT count(*) FROM items WHERE kind='meeting'"))
    finally:
        for _, sql in stores:
            sql.close()
    goals = {"new": "goal <= 2", "last": "the build before", "original": "no change triggers: "
             "about 1"}
    figures = {}
    for label, _ in builds:
        on_items = statistics.median(times[label]["items"])
        on_copy = statistics.median(times[label]["items_copy"])
        ratios = [a / b for a, b in zip(times[label]["items"], times[label]["items_copy"])]
        fastest = min(times[label]["items"]) / min(times[label]["items_copy"])
        figures[label] = on_items / on_copy
        result(f"store statement {engine}, {label}: UPDATE of {rows} meetings, median "
               f"{on_items * 1000:.0f} ms on items against {on_copy * 1000:.0f} ms on a copy "
               f"without triggers ({rounds} pairs): ratio {on_items / on_copy:.2f} (fastest "
               f"runs {fastest:.2f}, pairs {min(ratios):.2f}-{max(ratios):.2f}; "
               f"{goals[label]})")
    if postgres:
        for label, _ in builds:
            subprocess.run(["dropdb", "--if-exists", f"tavro_statement_{label}"], check=True,
                           capture_output=True)
    return figures


def make_backup(build, work):
    """A backup file of the practice data and DOC_MEETINGS more meetings, made once, by the
    program of `build` (the oldest: the others read its files); gives its bytes and the number
    of items it holds."""
    data = os.path.join(work, "backup-store", "data")
    program = Program(build, data)
    program.start()
    program.stop()
    sql = Sql(sqlite_path=os.path.join(data, "tavro.db"))
    add_meetings(sql, DOC_MEETINGS, "seed")
    items = int(sql.value("SELECT count(*) FROM items"))
    sql.close()
    program.start()
    try:
        client = Client(program.port, sign_up(program.port))
        status, payload, _, _ = client.call("POST", "/api/backup", {"password": BACKUP_PASSWORD})
        if status != 200:
            raise RuntimeError(f"backup: {status} {payload[:300]!r}")
    finally:
        program.stop()
    note_problems("the store of the backup", program_problems(program))
    return payload, items


RESTORE_STORES = ("new", "in use", "in use, triggers dropped")


def drop_item_change_triggers(sql):
    """Drops the triggers that record the changes of `items`, where the build has them, as a
    hand with rights on the table may; gives how many there were."""
    if sql.conn:
        names = [row[0] for row in sql.rows(
            "SELECT name FROM sqlite_master WHERE type='trigger' AND tbl_name='items' AND "
            "name LIKE 'item_changes%'")]
        sql.run(*(f"DROP TRIGGER {name}" for name in names))
    else:
        names = [row[0] for row in sql.rows(
            "SELECT tgname FROM pg_trigger WHERE tgrelid='items'::regclass AND NOT tgisinternal "
            "AND tgname LIKE 'item_changes%'")]
        sql.run(*(f"DROP TRIGGER {name} ON items" for name in names))
    return len(names)


def timed_restore(label, build, work, engine, data, n, store="new"):
    """Seconds the restore of `data` (Base64) takes on a practice store of `build`: a new one,
    or one in use, into which another writer has put the DOC_MEETINGS meetings the backup holds
    (the store restores its own backup), its change table full to the window where the build has
    one; for "in use, triggers dropped" the item-change triggers are dropped just before the
    restore, while the program serves."""
    postgres = engine == "PostgreSQL"
    url = fresh_postgres_database(f"tavro_restore_{label}") if postgres else None
    folder = os.path.join(work, f"restore-{engine}-{label}-{store.replace(' ', '-')}-{n}", "data")
    program = Program(build, folder, url).start()

    def database():
        return Sql(url=url) if postgres else Sql(sqlite_path=os.path.join(folder, "tavro.db"))

    try:
        if store != "new":
            program.stop()
            sql = database()
            add_meetings(sql, DOC_MEETINGS, "seed")
            fill_changes(sql)
            if postgres:
                sql.run("VACUUM ANALYZE")
            sql.close()
            program.start()
        client = Client(program.port, sign_up(program.port))
        if store == "in use, triggers dropped":
            sql = database()
            drop_item_change_triggers(sql)
            sql.close()
        status, payload, elapsed, _ = client.call(
            "POST", "/api/restore", {"password": BACKUP_PASSWORD, "data": data})
        if status != 200:
            raise RuntimeError(f"restore by {label} on {engine} ({store}): {status} "
                               f"{payload[:300]!r}")
    finally:
        program.stop()
    note_problems(f"{label} restoring on {engine} ({store})", program_problems(program))
    sql = database()
    meetings = int(sql.value("SELECT count(*) FROM items WHERE kind='meeting'"))
    sql.close()
    if meetings < DOC_MEETINGS:
        raise RuntimeError(f"restore by {label} on {engine}: {meetings} meetings afterwards")
    shutil.rmtree(os.path.dirname(folder), ignore_errors=True)
    return elapsed


def measure_restores(builds, work, engines):
    """The restore of one backup on a new store and on a store in use (see timed_restore), per
    build, engine and store; the builds take turns, each round in another order."""
    print(f"backup of {DOC_MEETINGS} meetings and the practice data", flush=True)
    payload, items = make_backup(dict(builds)["original"], work)
    data = base64.b64encode(payload).decode()
    print(f"  {items} items, a file of {len(payload) / 1e6:.1f} MB", flush=True)
    rounds = 3
    # The original build records no item changes: it has no triggers to drop.
    runs = [(label, build, store) for store in RESTORE_STORES for label, build in builds
            if not (label == "original" and store == "in use, triggers dropped")]
    times = {(engine, label, store): [] for engine in engines for label, _, store in runs}
    for r in range(rounds):
        for engine in engines:
            shift = r * len(runs) // rounds
            for label, build, store in runs[shift:] + runs[:shift]:
                times[(engine, label, store)].append(
                    timed_restore(label, build, work, engine, data, r, store))
    for engine in engines:
        median = {key[1:]: statistics.median(t) for key, t in times.items() if key[0] == engine}
        for store in RESTORE_STORES[:2]:
            spread = "; ".join(f"{label} " + ", ".join(f"{t:.2f}"
                                                       for t in times[(engine, label, store)])
                               for label, _ in builds)
            result(f"store restore {engine}, {items} items, {store} store: median new "
                   f"{median[('new', store)]:.2f} s, last {median[('last', store)]:.2f} s, "
                   f"original {median[('original', store)]:.2f} s ({rounds} rounds: {spread} s)")
            result(f"store restore {engine}, {store} store: new/original "
                   f"{median[('new', store)] / median[('original', store)]:.2f} (goal <= 1.5); "
                   f"last/original "
                   f"{median[('last', store)] / median[('original', store)]:.2f}")
        dropped = "in use, triggers dropped"
        spread = "; ".join(f"{label} " + ", ".join(f"{t:.2f}" for t in times[(engine, label,
                                                                               dropped)])
                           for label in ("new", "last"))
        result(f"store restore {engine}, store in use with the item-change triggers dropped just "
               f"before: median new {median[('new', dropped)]:.2f} s, last "
               f"{median[('last', dropped)]:.2f} s ({rounds} rounds: {spread} s)")
        result(f"store restore {engine}, store in use against the same with the triggers "
               f"dropped: new {median[('new', 'in use')] / median[('new', dropped)]:.2f} (goal "
               f"<= 1.5), last {median[('last', 'in use')] / median[('last', dropped)]:.2f}")
    if "PostgreSQL" in engines:
        for label, _ in builds:
            subprocess.run(["dropdb", "--if-exists", f"tavro_restore_{label}"], check=True,
                           capture_output=True)


def checkpoint(sql):
    """Writes out what earlier work left in the server's buffers, when the role may."""
    try:
        sql.run("CHECKPOINT")
    except subprocess.CalledProcessError:
        pass


def postgres_log(sql):
    """The server's log file, found by a line the server is made to write to it; None when no
    file readable here has it."""
    marker = f"tavro bench log {os.getpid()}-{time.time_ns()}"
    sql.run(f"DO $$BEGIN RAISE LOG '{marker}'; END$$")
    current, data_dir = sql.rows("SELECT coalesce(pg_current_logfile(),''), "
                                 "current_setting('data_directory')")[0]
    candidates = [os.path.join(data_dir, current)] if current else []
    for folder in ("/var/log/postgresql", os.path.join(data_dir, "log"),
                   os.path.join(data_dir, "pg_log")):
        try:
            candidates += [os.path.join(folder, n) for n in sorted(os.listdir(folder))]
        except OSError:
            pass
    for _ in range(20):
        for path in candidates:
            try:
                with open(path, errors="replace") as f:
                    if marker in f.read():
                        return path
            except OSError:
                pass
        time.sleep(0.1)
    return None


def log_size(path):
    return os.path.getsize(path) if path else 0


def log_since(path, offset):
    if not path:
        return []
    with open(path, errors="replace") as f:
        f.seek(offset)
        return f.read().splitlines()


class CountingTab(Tab):
    """An open staff tab that keeps what each poll answered and how long it took."""

    def __init__(self, port, cookie, interval):
        super().__init__(port, cookie, interval)
        self.polls = []

    def run(self):
        while not self.stopped.wait(self.interval):
            try:
                status, _, elapsed, _ = self.client.get_raw("/api/bootstrap")
            except (OSError, RuntimeError):
                status, elapsed = 0, 0.0
                self.client = Client(self.client.port, self.client.cookie)
            self.polls.append((status, elapsed * 1000))


# One meeting of the store changed per transaction by another writer: its number of
# participants, back and forth.
PGBENCH_ONE_MEETING = """
\\set n random(0, %(last)d)
UPDATE items SET body=CASE WHEN strpos(body,'"participants":20,')>0 THEN replace(body,'"participants":20,','"participants":21,') ELSE replace(body,'"participants":21,','"participants":20,') END WHERE kind='meeting' AND id='bench-' || :n;
"""


def outside_writes(label, build, work, log):
    """pgbench changing single meetings with 4 clients beside the serving program, whose staff
    tab polls the document every two seconds; then what the change table holds."""
    url = fresh_postgres_database(f"tavro_writes_{label}")
    data = os.path.join(work, f"writes-{label}", "data")
    program = Program(build, data, url)
    program.start()
    program.stop()
    sql = Sql(url=url)
    add_meetings(sql, STATEMENT_ROWS, "bench")
    sql.run("VACUUM ANALYZE")
    script = os.path.join(work, "one-meeting.sql")
    with open(script, "w") as f:
        f.write(PGBENCH_ONE_MEETING % {"last": STATEMENT_ROWS - 1})
    interval = 15 if WRITE_SECONDS >= 30 else max(1, WRITE_SECONDS // 2)
    program.start()
    tab = None
    try:
        tab = CountingTab(program.port, sign_up(program.port), 2.0)
        tab.start()
        checkpoint(sql)
        offset = log_size(log)
        # A second more than asked: the report of the last interval comes before the end.
        run = subprocess.run(["pgbench", "-n", "-f", script, "-c", "4", "-j", "4",
                              "-T", str(WRITE_SECONDS + 1), "-P", str(interval), url],
                             capture_output=True, text=True)
        tab.stop()
        time.sleep(1)  # the statistics reach pg_stat_user_tables a moment later
        live, dead, size, vacuums = sql.rows(
            "SELECT n_live_tup, n_dead_tup, pg_total_relation_size(relid), "
            "autovacuum_count FROM pg_stat_user_tables WHERE relname='item_changes'")[0]
        counted = int(sql.value("SELECT count(*) FROM item_changes"))
    finally:
        if tab and tab.is_alive():
            tab.stop()
        program.stop()
    note_problems(f"{label} serving beside pgbench", program_problems(program))
    server = log_since(log, offset)
    skipped = sum('skipping vacuum of "item_changes"' in line for line in server)
    server_errors = [line for line in server if "ERROR:" in line]
    if run.returncode != 0:
        print(run.stdout[-2000:], run.stderr[-2000:], file=sys.stderr)
        raise RuntimeError(f"pgbench beside {label}: exit {run.returncode}")
    progress = [tuple(float(x) for x in m) for m in re.findall(
        r"progress: ([\d.]+) s, ([\d.]+) tps, lat ([\d.]+) ms", run.stderr)]
    tps = float(re.search(r"tps = ([\d.]+)", run.stdout).group(1))
    done = int(re.search(r"actually processed: (\d+)", run.stdout).group(1))
    latency = float(re.search(r"latency average = ([\d.]+) ms", run.stdout).group(1))
    failed = [p for p in tab.polls if p[0] != 200]
    answered = [ms for status, ms in tab.polls if status == 200]
    subprocess.run(["dropdb", "--if-exists", f"tavro_writes_{label}"], check=True,
                   capture_output=True)
    return {"progress": progress, "tps": tps, "done": done, "latency": latency,
            "live": int(live), "dead": int(dead), "size": int(size), "rows": counted,
            "vacuums": int(vacuums),
            "skipped": skipped if log else None, "server_errors": server_errors,
            "polls": len(tab.polls), "failed": len(failed),
            "poll_ms": statistics.median(answered) if answered else float("nan")}


def measure_outside_writes(builds, work):
    pg = psql_of_base()
    log = postgres_log(pg)
    if not log:
        print("  the server's log was not found: autovacuum's skips are not counted",
              flush=True)
    figures = {}
    for label in ("last", "new"):
        f = figures[label] = outside_writes(label, dict(builds)[label], work, log)
        first, last = f["progress"][0], f["progress"][-1]
        skipped = "not counted" if f["skipped"] is None else f["skipped"]
        result(f"store outside writes PostgreSQL, {label}: one meeting per transaction, 4 "
               f"clients, {WRITE_SECONDS} s beside the program and a staff tab: {f['done']} "
               f"changed, {f['tps']:.0f} tps, {f['latency']:.2f} ms average; first interval "
               f"(to {first[0]:.0f} s) {first[1]:.0f} tps {first[2]:.2f} ms, last (to "
               f"{last[0]:.0f} s) {last[1]:.0f} tps {last[2]:.2f} ms")
        result(f"store outside writes PostgreSQL, {label}: item_changes at the end "
               f"n_live_tup {f['live']}, n_dead_tup {f['dead']}, {f['rows']} rows, "
               f"{f['size'] / 1048576:.1f} MiB, {f['vacuums']} autovacuum(s), autovacuum "
               f"skipped it (lock not available) {skipped} time(s); staff tab {f['polls']} "
               f"polls, {f['failed']} not answered 200, median {f['poll_ms']:.1f} ms")
        if f["server_errors"]:
            print(f"  {len(f['server_errors'])} ERROR line(s) in the server's log, first: "
                  f"{f['server_errors'][0]}", flush=True)
    result(f"store outside writes PostgreSQL: tps new/last "
           f"{figures['new']['tps'] / figures['last']['tps']:.2f}; last interval new/last "
           f"{figures['new']['progress'][-1][1] / figures['last']['progress'][-1][1]:.2f}")


# How long the case of a change table whose statistics say it is empty waits for any one thing:
# a poll's answer, a booking's confirmation, the worker's trim.
STALE_CAP = 300


class StaleStore:
    """The program of `build` on a new PostgreSQL database, with one meeting booked and
    confirmed, then changed 30 times by another writer, a staff tab's poll after each change:
    the change table emptied by its reader, as an office's stays, then analyzed while empty with
    autovacuum kept off it, so that its statistics go on saying it is empty."""

    def __init__(self, label, build, work):
        self.label = label
        self.database = f"tavro_stale_{label}"
        self.sql = Sql(url=fresh_postgres_database(self.database))
        self.program = Program(build, os.path.join(work, f"stale-{label}", "data"), self.sql.url)
        self.program.start()
        try:
            self.prepare()
        except BaseException:
            self.close()
            raise

    def prepare(self):
        self.client = Client(self.program.port, sign_up(self.program.port), timeout=STALE_CAP)
        self.hosts, self.server_time = prepare_office(self.program.port, self.client.cookie)
        self.booked = 0
        meeting, _ = self.book()
        waited = time.perf_counter()
        while not any(m["id"] == meeting and m["status"] == "confirmed"
                      for m in self.client.json("GET", "/api/bootstrap")["meetings"]):
            if time.perf_counter() - waited > STALE_CAP:
                raise RuntimeError(f"{self.label}: the first booking not confirmed "
                                   f"within {STALE_CAP} s")
            time.sleep(0.2)
        for n in range(30):
            self.sql.run(f"UPDATE items SET body=regexp_replace(body,'\"topic\":\"[^\"]*\"',"
                         f"'\"topic\":\"Rapat koordinasi anggaran {n + 1}\"') "
                         f"WHERE kind='meeting' AND id='{meeting}'")
            if self.poll() is None:
                raise RuntimeError(f"{self.label}: no answer to a poll after one change "
                                   f"within {STALE_CAP} s")
        left = int(self.sql.value("SELECT count(*) FROM item_changes"))
        if left:
            print(f"  {self.label}: {left} change(s) left in item_changes after 30 changes, each "
                  f"followed by a poll", flush=True)
        self.sql.run("ALTER TABLE item_changes SET (autovacuum_enabled=false)",
                     "ANALYZE item_changes")
        pages, rows, empty = self.sql.rows(
            "SELECT relpages, reltuples, relpages>0 AND reltuples=0 FROM pg_class "
            "WHERE relname='item_changes'")[0]
        if empty != "t":
            print(f"  {self.label}: the statistics of item_changes do not say it is empty "
                  f"(relpages {pages}, reltuples {rows})", flush=True)

    def book(self):
        """Books the next hour of the first account from three days on: the meeting's id and
        the seconds the booking took to answer."""
        self.booked += 1
        status, payload, elapsed, _ = self.client.call("POST", "/api/meetings", meeting_body(
            self.hosts[0], first_hour(self.server_time, 3) + self.booked * HOUR,
            f"stale-{self.label}-{self.booked:04}"))
        if status != 200:
            raise RuntimeError(f"{self.label}: booking: {status} {payload[:300]!r}")
        return json.loads(payload)["meeting_id"], elapsed

    def poll(self):
        """Seconds one poll of the staff document takes; None when it gave no answer within
        STALE_CAP."""
        # On a connection of its own: the server closes one left idle for 30 s, as a kept one
        # may have been while the other build was measured.
        client = Client(self.program.port, self.client.cookie, timeout=STALE_CAP)
        try:
            status, payload, elapsed, _ = client.get_raw("/api/bootstrap")
        except TimeoutError:
            return None
        finally:
            if hasattr(client, "raw"):
                client.raw.close()
        if status != 200:
            raise RuntimeError(f"{self.label}: GET /api/bootstrap: {status} {payload!r}")
        return elapsed

    def outside_changes(self, rows):
        """Twice `rows` changes, as a script makes them: its notes put into `items`, then
        taken out."""
        self.sql.run(f"INSERT INTO items(kind,id,body) SELECT 'catatan-luar','c'||g,'{{}}' "
                     f"FROM generate_series(1,{rows}) g",
                     "DELETE FROM items WHERE kind='catatan-luar'")

    def after_burst(self, rows):
        """Twice `rows` changes and no poll after them: a booking made at once, and the seconds
        from the last change until it is confirmed and until the worker has trimmed the change
        table to its window (None for either not within STALE_CAP), read from the database, as
        a poll would itself empty the table; then the poll that follows."""
        self.outside_changes(rows)
        changed = time.perf_counter()
        meeting, answered = self.book()
        confirmed = trimmed = None
        while confirmed is None or trimmed is None:
            now = time.perf_counter() - changed
            if now > STALE_CAP:
                break
            if confirmed is None and json.loads(self.sql.value(
                    f"SELECT body FROM items WHERE kind='meeting' AND id='{meeting}'")
                    )["status"] == "confirmed":
                confirmed = now
            if trimmed is None and int(self.sql.value(
                    "SELECT count(*) FROM item_changes")) <= CHANGES_KEPT:
                trimmed = now
            time.sleep(0.2)
        return {"answered": answered, "confirmed": confirmed, "trimmed": trimmed,
                "poll": self.poll()}

    def close(self):
        self.program.stop()
        note_problems(f"{self.label} with the change table's statistics saying it is empty",
                      program_problems(self.program))
        self.sql.close()
        subprocess.run(["dropdb", "--if-exists", self.database], check=True, capture_output=True)


def seconds_or_cap(value, form=".3f"):
    return f"not within {STALE_CAP} s" if value is None else f"{value:{form}} s"


def ratio_or_bound(new, last):
    """new/last, or the bound it is known by when either hit STALE_CAP."""
    if new is None and last is None:
        return "unknown (both not within the cap)"
    if new is None:
        return f">= {STALE_CAP / last:.3g}"
    if last is None:
        return f"<= {new / STALE_CAP:.3g}"
    return f"{new / last:.3g}"


def measure_stale_statistics(builds, work):
    """What another writer's changes cost once the change table's statistics say it is empty,
    the state the table is in after its reader has emptied it and it has been analyzed: the
    poll after 8,200 and after 16,400 changes, and after 50,000 changes with no poll, how long
    a booking made at once waits for the worker, whose pass trims the table. Both programs
    serve throughout, on databases of their own; the builds take turns, one measured at a time,
    each step in the other order than the one before."""
    labels = ("new", "last")
    stores = {}
    try:
        for label in labels:
            stores[label] = StaleStore(label, dict(builds)[label], work)
        polls = {label: {} for label in labels}
        for k, rows in enumerate((4100, 8200)):
            for label in labels if k % 2 == 0 else labels[::-1]:
                stores[label].outside_changes(rows)
                polls[label][2 * rows] = stores[label].poll()
        burst = {label: stores[label].after_burst(25000) for label in labels}
    finally:
        for store in stores.values():
            store.close()
    for label in labels:
        b = burst[label]
        result(f"store stale statistics PostgreSQL, {label}: poll after 8200 changes "
               f"{seconds_or_cap(polls[label][8200])}, after 16400 changes "
               f"{seconds_or_cap(polls[label][16400])} (limit 1 s each)")
        result(f"store stale statistics PostgreSQL, {label}: 50000 changes with no poll, then a "
               f"booking (answered in {b['answered']:.3f} s): confirmed after "
               f"{seconds_or_cap(b['confirmed'], '.2f')} (limit 10 s), change table trimmed to "
               f"{CHANGES_KEPT} after {seconds_or_cap(b['trimmed'], '.2f')}; poll after 50000 "
               f"changes {seconds_or_cap(b['poll'])} (limit 1 s)")
    new, last = burst["new"], burst["last"]
    result(f"store stale statistics PostgreSQL: new/last poll after 8200 changes "
           f"{ratio_or_bound(polls['new'][8200], polls['last'][8200])}, after 16400 "
           f"{ratio_or_bound(polls['new'][16400], polls['last'][16400])}, after 50000 "
           f"{ratio_or_bound(new['poll'], last['poll'])}; confirmation after 50000 changes "
           f"{ratio_or_bound(new['confirmed'], last['confirmed'])}")


def psql_of_base():
    return Sql(url=os.environ["DATABASE_URL"])


def run_store(new_build, last_build, original_build):
    builds = [("new", new_build), ("last", last_build), ("original", original_build)]
    postgres = os.environ.get("DATABASE_URL", "").startswith("postgres")
    for label, build in builds:
        print(f"{label}: {build}", flush=True)
    work = tempfile.mkdtemp(prefix="tavro-store-")
    try:
        print(f"one statement on {STATEMENT_ROWS} meetings, SQLite", flush=True)
        measure_statements(builds, work, False)
        if postgres:
            print(f"one statement on {STATEMENT_ROWS} meetings, PostgreSQL", flush=True)
            measure_statements(builds, work, True)
        measure_restores(builds, work, ["SQLite"] + (["PostgreSQL"] if postgres else []))
        if not postgres:
            return
        print(f"outside writes for {WRITE_SECONDS} s", flush=True)
        measure_outside_writes(builds, work)
        print("the change table with statistics that say it is empty", flush=True)
        measure_stale_statistics(builds, work)
        print("bookings against pgbench", flush=True)
        labels = ("original", "last", "new")
        rates = {label: [] for label in labels}
        ratios = {label: [] for label in labels}
        # Forth and back: no build always runs first or last.
        for label in labels + labels[::-1]:
            checkpoint(psql_of_base())
            rate, ratio = run_booking(dict(builds)[label], label)
            rates[label].append(rate)
            ratios[label].append(ratio)

        def listed(values, form):
            return ", ".join(format(v, form) for v in values)

        for name, values, form, unit in (("against pgbench", ratios, ".2f", ""),
                                         ("per second", rates, ".0f", "/s")):
            med = {label: statistics.median(values[label]) for label in labels}
            result(f"store bookings PostgreSQL {name}: "
                   + ", ".join(f"{label} {listed(values[label], form)}{unit}" for label in labels)
                   + f": new/original of the medians {med['new'] / med['original']:.2f}, "
                   f"new/last {med['new'] / med['last']:.2f} (goal >= 1 against the original)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if sys.argv[1:2] == ["document"] and len(sys.argv) == 4:
        run_document(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
        return 0
    if sys.argv[1:2] == ["store"] and len(sys.argv) == 5:
        run_store(*(os.path.abspath(b) for b in sys.argv[2:5]))
        return 0
    if len(sys.argv) != 3 or sys.argv[1] not in ("booking", "scale", "health"):
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[2])
    {"booking": run_booking, "scale": run_scale, "health": run_health}[sys.argv[1]](build)
    return 0


if __name__ == "__main__":
    sys.exit(main())
