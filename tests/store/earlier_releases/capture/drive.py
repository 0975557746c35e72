#!/usr/bin/env python3
"""Capture aid: a store that the current program opens and uses, then an earlier release (built
with instrument.py) started on it, signed in, polled, and stopped, its statements traced.

drive.py ENGINE CURRENT_BIN RELEASE_BIN TRACE_FILE
ENGINE is sqlite or postgres; for postgres DATABASE_URL names a server (pg_virtualenv) on which a
fresh database is made."""
import json, os, random, shutil, signal, socket, subprocess, sys, tempfile, time, urllib.request, urllib.error

engine, current_bin, release_bin, trace = sys.argv[1:5]
data = tempfile.mkdtemp(prefix="capture-")
db_url = None
if engine == "postgres":
    admin = os.environ["DATABASE_URL"]
    name = "capture_%06d" % random.randrange(10**6)
    subprocess.run(["psql", "-X", "-q", admin, "-c", f"CREATE DATABASE {name}"], check=True)
    db_url = admin.rsplit("/", 1)[0] + "/" + name


def hand(sql):
    if engine == "postgres":
        subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", db_url, "-c", sql], check=True)
    else:
        subprocess.run(["sqlite3", "-bail", "-cmd", ".timeout 10000",
                        os.path.join(data, "tavro.db"), sql], check=True)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


class Program:
    def __init__(self, binary, extra_env=None):
        self.port = free_port()
        env = {"PATH": os.environ["PATH"], "TAVRO_DATA_DIR": data, "BIND_ADDR": f"127.0.0.1:{self.port}",
               "TAVRO_NO_BROWSER": "1", "NO_COLOR": "1", "APP_MODE": "demo",
               "SECRET_KEY": "0" * 63 + "c", "ZOOM_API_BASE": "http://127.0.0.1:1/v2",
               "ZOOM_OAUTH_URL": "http://127.0.0.1:1/oauth/token",
               "UPDATE_MANIFEST_URL": "http://127.0.0.1:1/manifest.json"}
        if db_url:
            env["DATABASE_URL"] = db_url
        env.update(extra_env or {})
        self.log = open(os.path.join(data, f"log-{self.port}.txt"), "w")
        self.proc = subprocess.Popen([binary, "serve", "--no-browser"], env=env, cwd=data,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        for _ in range(600):
            try:
                if self.call("GET", "/api/health")[0] == 200:
                    break
            except OSError:
                pass
            if self.proc.poll() is not None:
                sys.exit(f"{binary} ended: {open(self.log.name).read()}")
            time.sleep(0.05)
        self.cookie = None

    def call(self, method, path, body=None):
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", method=method)
        if body is not None:
            req.data = json.dumps(body).encode()
            req.add_header("Content-Type", "application/json")
        if getattr(self, "cookie", None):
            req.add_header("Cookie", self.cookie)
        try:
            with urllib.request.urlopen(req, timeout=30) as r:
                return r.status, r.read(), r.headers
        except urllib.error.HTTPError as e:
            return e.code, e.read(), e.headers

    def sign_in(self, first):
        creds = {"email": "admin@kantor.id", "password": "rahasia-panjang-123"}
        if first:
            status, body, headers = self.call("POST", "/api/auth/setup", dict(name="Admin", **creds))
        else:
            status, body, headers = self.call("POST", "/api/auth/login", creds)
        assert status == 200, body
        self.cookie = headers["Set-Cookie"].split(";")[0]

    def poll(self):
        status, body, _ = self.call("GET", "/api/bootstrap")
        assert status == 200, body
        return json.loads(body)

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        assert self.proc.wait(30) == 0, open(self.log.name).read()


def booking(topic, days, key):
    start = (int(time.time()) // 86400 + days) * 86400 + 3 * 3600
    return {"topic": topic, "division": "Keuangan", "requester": "Admin",
            "contact": "admin@kantor.id", "pic": "Admin", "agenda": "", "host_id": "host-1",
            "start_at": start, "end_at": start + 3600, "participants": 12, "start_method": "it",
            "waiting_room": False, "alternative_host": "", "recording": "none",
            "mute_on_entry": True, "custom_passcode": "", "idempotency_key": key}


rounds = []


def use(p, round_):
    """The current program's writes, a hand's, and the polls that read and let go of them."""
    rounds.append(round_)
    p.poll()
    status, body, _ = p.call("POST", "/api/meetings", booking("Rapat " + round_, 2 + len(rounds), "key-" + round_))
    assert status == 200, body
    hand(f"INSERT INTO items(kind,id,body) VALUES('catatan-luar','h-{round_}','{{}}')")
    p.poll()
    hand(f"DELETE FROM items WHERE id='h-{round_}'")
    p.poll()
    time.sleep(2)  # the worker's passes: its trim, the booking's confirmation
    p.poll()


# The current program opens the store; on PostgreSQL the store is then put back as 445af05 left
# it (no `below`) and opened again, as the test does.
current = Program(current_bin)
current.sign_in(first=True)
use(current, "first")
current.stop()
if engine == "postgres":
    hand("ALTER TABLE item_changes_pruned DROP COLUMN below")
    current = Program(current_bin)
    current.sign_in(first=False)
    use(current, "again")
    current.stop()

# The release, traced: its start, a sign-in, the polls around a hand's change, the worker's passes.
if os.path.exists(trace):
    os.remove(trace)
release = Program(release_bin, {"TAVRO_SQL_TRACE": trace})
with open(trace, "a") as t:
    t.write(json.dumps({"mark": "serving"}) + "\n")
release.sign_in(first=False)
release.poll()
with open(trace, "a") as t:
    t.write(json.dumps({"mark": "hand", "sql": "INSERT INTO items(kind,id,body) VALUES('catatan-luar','h-release','{}')"}) + "\n")
hand("INSERT INTO items(kind,id,body) VALUES('catatan-luar','h-release','{}')")
release.poll()
with open(trace, "a") as t:
    t.write(json.dumps({"mark": "hand", "sql": "DELETE FROM items WHERE id='h-release'"}) + "\n")
hand("DELETE FROM items WHERE id='h-release'")
release.poll()
time.sleep(2)
release.poll()
release.stop()
with open(trace, "a") as t:
    t.write(json.dumps({"mark": "stopped"}) + "\n")

# And the current program once more, as the test does.
current = Program(current_bin)
current.sign_in(first=False)
use(current, "after")
current.stop()
shutil.rmtree(data)
print("captured", trace)
