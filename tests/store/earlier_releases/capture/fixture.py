#!/usr/bin/env python3
"""Capture aid: a trace of drive.py made into tests/store/earlier_releases/<sha>-<engine>.sql.

fixture.py ENGINE SHA TRACE OUT
The start (every statement up to the mode's INSERT) and, while serving, the statements on the
change table (with the transactions they run in) and the hand's statements, in order; each
statement that returns rows with its answer. Values that differ between runs are written as
wildcards; those a later statement takes as its parameters are named, and the later statement
names them in their place."""
import json, re, sys

engine, sha, trace, out_path = sys.argv[1:5]
pg = engine == "postgres"
items = [json.loads(l) for l in open(trace)]

# Every statement up to and including the mode's INSERT is the start.
start_end = next(i for i, o in enumerate(items)
                 if o.get("sql", "").startswith("INSERT INTO items(kind,id,body) VALUES('environment','mode'"))

# While serving: the change table's statements, each transaction (per connection) that holds one
# whole, and the hand's steps.
keep = set(range(start_end + 1))
open_tx = {}  # conn -> indexes of its open transaction
for i in range(start_end + 1, len(items)):
    o = items[i]
    if "mark" in o:
        if o["mark"] == "hand":
            keep.add(i)
        continue
    sql, conn = o["sql"], o["conn"]
    if sql in ("BEGIN", "BEGIN IMMEDIATE"):
        open_tx[conn] = [i]
        continue
    if conn in open_tx:
        open_tx[conn].append(i)
        if sql in ("COMMIT", "ROLLBACK"):
            tx = open_tx.pop(conn)
            if any("item_changes" in items[j]["sql"] for j in tx):
                keep.update(tx)
        continue
    if "item_changes" in sql:
        keep.add(i)

hand_values = set()
for o in items:
    if o.get("mark") == "hand":
        hand_values.update(re.findall(r"'([^']*)'", o["sql"]))

names = []  # (name, value text) in the order the answers name them
readings = 0


def text(v):
    return str(v)


def wild(v):
    return None if v is None else "*"


def latest(prefix, value):
    """The name of the latest value of that kind equal to `value`, if any."""
    for name, v in reversed(names):
        if name.startswith(prefix) and name[len(prefix):].isdigit() and v == text(value):
            return name
    return None


def once(name, value):
    """A name that stands for one value throughout: bound by its first cell, equal in the rest."""
    if not any(n == name for n, _ in names):
        names.append((name, text(value)))
    return "${" + name + "}"


def change_key(r, first):
    return [v if v is None or v in hand_values else "*" for v in r[first:]]


def pattern(sql, rows, used):
    """The answer as the fixture writes it, naming the values later statements take."""
    global readings
    if pg and sql.startswith("SELECT pg_snapshot_xmax(s)::text"):
        readings += 1
        k = readings
        out = []
        for r in rows:
            read_at = None if r[4] is None else latest("xmax", r[4])
            cells = ["${xmax%d}" % k, "${running%d}" % k, once("table", r[2]),
                     None if r[3] is None else once("dropped", r[3]),
                     None if r[4] is None else ("${%s}" % read_at if read_at else "*")]
            out.append(cells + change_key(r, 5))
        names.append(("xmax%d" % k, text(rows[0][0])))
        names.append(("running%d" % k, text(rows[0][1])))
        return out
    if pg and (sql.startswith("SELECT min(seq),max(seq) FROM item_changes")
               or sql.startswith("WITH locked AS")):
        return [[wild(v) for v in r] for r in rows]
    if not pg and sql.startswith("SELECT (SELECT seq FROM sqlite_sequence"):
        readings += 1
        k = readings
        out = []
        for r in rows:
            if r[1] is None:
                seq = None
            elif r[1] == r[0]:
                seq = "${at%d}" % k
            elif used and dict(names)[used] == text(r[1]):
                seq = "${%s}" % used
            else:
                seq = "*"
            out.append(["${at%d}" % k, seq] + change_key(r, 2))
        names.append(("at%d" % k, text(rows[0][0])))
        return out
    return rows


def named(sql):
    """The statement with the values it took from an earlier answer named, and the name of the
    change number it reads from (SQLite)."""
    used = None
    if pg:
        def xid(m):
            name = latest("xmax", m.group(1))
            return "'${%s}'::xid8" % name if name else m.group(0)
        ks = {latest("xmax", v) for v in re.findall(r"'(\d+)'::xid8", sql)} - {None}
        sql = re.sub(r"'(\d+)'::xid8", xid, sql)
        for name in ks:
            k = name[len("xmax"):]
            running = dict(names)["running" + k]
            sql = sql.replace("'{" + running + "}'::xid8[]", "'{${running%s}}'::xid8[]" % k)
    else:
        m = re.search(r"seq>=(\d+)\b", sql)
        if m:
            used = latest("at", m.group(1))
            if used:
                sql = sql[:m.start()] + "seq>=${%s}" % used + sql[m.end():]
    return sql, used


lines = []
for i in sorted(keep):
    o = items[i]
    if "mark" in o:
        lines.append("-- hand: " + o["sql"])
        continue
    if i == start_end + 1 or (i > start_end and not any(l == "-- serving" for l in lines)):
        lines.append("-- serving")
    sql, used = named(o["sql"])
    assert "\n" not in sql, sql
    lines.append(sql)
    if "error" in o:
        sys.exit(f"statement failed in the capture: {o['sql']}: {o['error']}")
    rows = o.get("rows")
    if o["kind"] == "run" and (o["sql"].startswith(("SELECT", "PRAGMA")) or rows):
        lines.append("-- answer: " + json.dumps(pattern(o["sql"], rows, used), ensure_ascii=False,
                                                separators=(",", ":")))
import textwrap
how = ("each statement as the connection sent it, its parameters written in" if pg else
       "SQLite's expanded text of each statement (sqlite3_expanded_sql)")
varying = ("transaction numbers, snapshots, the table's oid, counts of changes" if pg else
           "change numbers, the keys of changes this program made")
exact = ("the trigger bodies, enabled flags, index names, column counts, the mode" if pg else
         "the trigger texts, the mode, the keys of the hand's changes")
paragraphs = [
    f"What the release {sha} runs on {'PostgreSQL' if pg else 'SQLite'} as it starts (up to the "
    "database's mode) and on the change table while it serves, and what each answer was. Captured "
    f"from that release's own build, its two connection classes made to log {how} and the rows of "
    "each: started with `serve` in demo mode on a store this program had opened and used, signed "
    "in, the board polled before and after a hand's change (the `-- hand:` lines, run on a "
    "connection of their own), its worker left to pass, then stopped. One statement a line, in the "
    "order run; a statement whose rows the release reads is followed by its answer, a JSON list of "
    "rows in any order, each cell a number, a text or null as the engine gave it.",
    f"Where a value differs between runs ({varying}) the answer says \"*\", any value but null. A "
    "value the release takes further is named \"${name}\": its first cell takes any value but "
    "null, every later cell that names it must equal it, and the statements that follow carry it "
    f"where the release wrote it in. Every other cell ({exact}) must be as written.",
]
head = "".join(textwrap.fill(p, width=100, initial_indent="-- ", subsequent_indent="-- ") + "\n"
               for p in paragraphs)
with open(out_path, "w") as f:
    f.write(head + "\n".join(lines) + "\n")
print(out_path, len(lines), "lines")
