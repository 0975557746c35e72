#include "store/item_changes.hpp"

#include <charconv>

#include "store/store_errors.hpp"

namespace tavro {

namespace {

// SQLite numbers its changes in commit order, one writer at a time, each one more than the last
// number it gave (sqlite_sequence keeps that, whatever is deleted): a reader takes those after
// the newest one it read, which must still be there as it was, and they must run on without a
// gap up to the last number given. A change dropped by a hand shows as a number missing.
constexpr std::string_view kLatestSqlite =
    "SELECT (SELECT seq FROM sqlite_sequence WHERE name='item_changes'),c.seq,c.kind,c.id FROM "
    "(SELECT 1) LEFT JOIN (SELECT seq,kind,id FROM item_changes ORDER BY seq DESC LIMIT 1) AS c";
constexpr std::string_view kSinceSqlite =
    "SELECT (SELECT seq FROM sqlite_sequence WHERE name='item_changes'),c.seq,c.kind,c.id FROM "
    "(SELECT 1) LEFT JOIN (SELECT seq,kind,id FROM item_changes WHERE seq>=$1 ORDER BY seq "
    "LIMIT $2) AS c ORDER BY c.seq";

// PostgreSQL numbers rows as statements run, not as transactions commit, so a reader goes by the
// transactions instead. A reading takes, in one statement and so in one snapshot, the changes of
// the transactions that had not begun at the last reading and of those that were running then:
// every other one had ended by then, and what it committed was read then. A transaction still
// running now waits for the next reading, and no writer waits for anything. The snapshot's
// transactions are those of the whole server; one of another database writes nothing here and
// only stays on the list of those still to be read, holding nothing back.
//
// Besides the snapshot, a reading takes what item_changes_pruned notes: the last transaction that
// dropped changes no reader had read, which must be the one of the last reading (see the trigger
// in schema_triggers), and how far the changes are let go of, which must not be past the last
// reading. Both readings start with the same columns, which snapshot_of reads.
#define TAVRO_SNAPSHOT_COLUMNS                                                       \
  "pg_snapshot_xmax(s)::text,array_to_string(ARRAY(SELECT pg_snapshot_xip(s)),',')," \
  "'items'::regclass::oid::bigint,p.dropped::text,p.read_at::text"
#define TAVRO_SNAPSHOT_FROM                                                              \
  " FROM (SELECT pg_current_snapshot() AS s) AS now LEFT JOIN item_changes_pruned AS p " \
  "ON p.id=1"
constexpr std::string_view kHorizonPostgres = "SELECT " TAVRO_SNAPSHOT_COLUMNS TAVRO_SNAPSHOT_FROM;
constexpr std::string_view kSincePostgres =
    "SELECT " TAVRO_SNAPSHOT_COLUMNS ",c.kind,c.id" TAVRO_SNAPSHOT_FROM
    " LEFT JOIN LATERAL (SELECT kind,id FROM item_changes WHERE xid>=$1::xid8 OR "
    "xid=ANY($2::xid8[]) LIMIT $3) AS c ON true";
#undef TAVRO_SNAPSHOT_FROM
#undef TAVRO_SNAPSHOT_COLUMNS
constexpr std::size_t kFirstChangeColumn = 5;
// The changes of the transactions that had ended at a reading go, and the reading is noted as
// where the changes are let go of, in one statement: the trigger that notes drops then finds
// that none of these was still to be read. A reading further back than the one noted is not
// noted again, and lets go of nothing. While another session holds the note (a hand dropping
// changes in a transaction still open) or one of the rows, those wait for a later call rather
// than the reader for the session.
constexpr std::string_view kForgetPostgres =
    "WITH mark AS (SELECT id FROM item_changes_pruned WHERE id=1 AND (read_at IS NULL OR "
    "read_at<=$1::xid8) FOR UPDATE SKIP LOCKED), "
    "noted AS (UPDATE item_changes_pruned AS p SET read_at=$1::xid8,read_running=$2::xid8[] "
    "FROM mark WHERE p.id=mark.id RETURNING 1) "
    "DELETE FROM item_changes WHERE seq IN (SELECT seq FROM item_changes WHERE xid<$1::xid8 AND "
    "NOT xid=ANY($2::xid8[]) AND EXISTS(SELECT 1 FROM noted) FOR UPDATE SKIP LOCKED)";
// The oldest changes past the window go, read or not; the trigger notes a drop of any that were
// still to be read. The note's row is made again should a hand have removed it.
constexpr std::string_view kTrimPostgres =
    "WITH made AS (INSERT INTO item_changes_pruned(id) VALUES(1) ON CONFLICT(id) DO NOTHING) "
    "DELETE FROM item_changes WHERE seq IN (SELECT seq FROM item_changes WHERE "
    "seq<=(SELECT max(seq) FROM item_changes)-$1 FOR UPDATE SKIP LOCKED)";

Result<std::int64_t> number_in(std::string_view text) {
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size()) {
    return storage_error("bad transaction number: " + std::string(text));
  }
  return n;
}

Result<std::int64_t> number_of(const DbRow& row, std::size_t column) {
  auto text = row.text(column);
  if (!text) return storage_error(text.error());
  return number_in(*text);
}

Result<ItemKey> key_of(const DbRow& row, std::size_t first) {
  auto kind = row.text(first);
  if (!kind) return storage_error(kind.error());
  auto id = row.text(first + 1);
  if (!id) return storage_error(id.error());
  return ItemKey{std::move(*kind), std::move(*id)};
}

// The last number SQLite gave a change: the first column of both readings.
Result<std::int64_t> last_given(const DbRow& row) {
  if (std::holds_alternative<std::monostate>(row.values[0])) return std::int64_t{0};
  auto n = row.int64(0);
  if (!n) return storage_error(n.error());
  return *n;
}

Result<ItemChangeMark> sqlite_mark(Pool& pool) {
  auto rows = pool.run(kLatestSqlite);
  if (!rows) return storage_error(rows.error());
  if (rows->rows.size() != 1) return storage_error("no change number");
  const DbRow& row = rows->rows.front();
  auto given = last_given(row);
  if (!given) return given.error();
  ItemChangeMark mark;
  mark.at = *given;
  if (std::holds_alternative<std::monostate>(row.values[1])) return mark;
  auto seq = row.int64(1);
  if (!seq) return storage_error(seq.error());
  if (*seq != *given) return mark;  // the newest changes are gone: no change stands at `at`
  auto key = key_of(row, 2);
  if (!key) return key.error();
  mark.last = std::move(*key);
  return mark;
}

Result<std::optional<ItemChangesSince>> sqlite_since(Pool& pool, const ItemChangeMark& after,
                                                     std::size_t limit) {
  const std::optional<ItemChangesSince> cannot_tell;
  // The one read before, then up to limit + 1 after it.
  auto rows = pool.run(kSinceSqlite, {after.at, static_cast<std::int64_t>(limit) + 2});
  if (!rows) return storage_error(rows.error());
  if (rows->rows.empty()) return storage_error("no change number");
  auto given = last_given(rows->rows.front());
  if (!given) return given.error();
  ItemChangesSince out{after, {}};
  // A mark taken when no change stood at its number (an empty table) has none to find again.
  bool read_before = after.at > 0 && !after.last.kind.empty();
  for (const auto& row : rows->rows) {
    if (std::holds_alternative<std::monostate>(row.values[1])) continue;  // none since
    auto seq = row.int64(1);
    if (!seq) return storage_error(seq.error());
    auto key = key_of(row, 2);
    if (!key) return key.error();
    if (read_before) {
      read_before = false;
      if (*seq != after.at || *key != after.last) return cannot_tell;
      continue;
    }
    if (*seq != out.through.at + 1) return cannot_tell;  // a change dropped
    if (out.items.size() == limit || key->kind.empty()) return cannot_tell;
    out.through.at = *seq;
    out.through.last = *key;
    out.items.push_back(std::move(*key));
  }
  if (read_before) return cannot_tell;               // the one read before is gone
  if (out.through.at != *given) return cannot_tell;  // the newest changes dropped, or numbered anew
  sort_unique(out.items);
  return std::optional<ItemChangesSince>(std::move(out));
}

// The snapshot of a reading and what item_changes_pruned notes: its first columns. The note's
// `read_at` goes to `let_go`, none when nothing was let go of yet.
Result<ItemChangeMark> snapshot_of(const DbRow& row, std::optional<std::int64_t>& let_go) {
  ItemChangeMark mark;
  auto at = number_of(row, 0);
  if (!at) return at.error();
  auto running = row.text(1);
  if (!running) return storage_error(running.error());
  auto table = row.int64(2);
  if (!table) return storage_error(table.error());
  mark.at = *at;
  mark.table = *table;
  std::string_view rest = *running;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    auto n = number_in(rest.substr(0, comma));
    if (!n) return n.error();
    mark.running.push_back(*n);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  if (!std::holds_alternative<std::monostate>(row.values[3])) {
    auto dropped = number_of(row, 3);
    if (!dropped) return dropped.error();
    mark.dropped = *dropped;
  }
  let_go.reset();
  if (!std::holds_alternative<std::monostate>(row.values[4])) {
    auto read_at = number_of(row, 4);
    if (!read_at) return read_at.error();
    let_go = *read_at;
  }
  return mark;
}

std::string array_text(const std::vector<std::int64_t>& numbers) {
  std::string out = "{";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(numbers[i]);
  }
  return out + "}";
}

Result<ItemChangeMark> postgres_mark(Pool& pool) {
  auto rows = pool.run(kHorizonPostgres);
  if (!rows) return storage_error(rows.error());
  if (rows->rows.size() != 1) return storage_error("no snapshot");
  std::optional<std::int64_t> let_go;
  return snapshot_of(rows->rows.front(), let_go);
}

Result<std::optional<ItemChangesSince>> postgres_since(Pool& pool, const ItemChangeMark& after,
                                                       std::size_t limit) {
  const std::optional<ItemChangesSince> cannot_tell;
  const std::string running = array_text(after.running);
  auto rows = pool.run(kSincePostgres,
                       {after.at, std::string_view(running), static_cast<std::int64_t>(limit) + 1});
  if (!rows) return storage_error(rows.error());
  if (rows->rows.empty()) return storage_error("no snapshot");
  const DbRow& head = rows->rows.front();
  std::optional<std::int64_t> let_go;
  auto now = snapshot_of(head, let_go);
  if (!now) return now.error();
  // A table made anew, changes dropped that no reader had read, changes let go of by a reader
  // further on than this one, or the note of either gone.
  if (now->table != after.table || now->dropped < 0 || now->dropped != after.dropped ||
      (let_go && *let_go > after.at)) {
    return cannot_tell;
  }
  if (rows->rows.size() > limit) return cannot_tell;
  ItemChangesSince out{std::move(*now), {}};
  for (const auto& row : rows->rows) {
    if (std::holds_alternative<std::monostate>(row.values[kFirstChangeColumn])) continue;
    auto key = key_of(row, kFirstChangeColumn);
    if (!key) return key.error();
    if (key->kind.empty()) return cannot_tell;
    out.items.push_back(std::move(*key));
  }
  sort_unique(out.items);
  return std::optional<ItemChangesSince>(std::move(out));
}

}  // namespace

Result<ItemChangeMark> item_change_mark(Pool& pool) {
  return pool.engine() == Engine::sqlite ? sqlite_mark(pool) : postgres_mark(pool);
}

Result<std::optional<ItemChangesSince>> item_changes_since(Pool& pool, const ItemChangeMark& after,
                                                           std::size_t limit) {
  return pool.engine() == Engine::sqlite ? sqlite_since(pool, after, limit)
                                         : postgres_since(pool, after, limit);
}

Result<void> forget_item_changes(Pool& pool, const ItemChangeMark& read) {
  if (pool.engine() == Engine::sqlite) return ok();
  const std::string running = array_text(read.running);
  if (auto r = pool.run(kForgetPostgres, {read.at, std::string_view(running)}); !r) {
    return storage_error(r.error());
  }
  return ok();
}

Result<void> trim_item_changes(Pool& pool, std::int64_t kept) {
  if (pool.engine() == Engine::sqlite) return ok();
  if (auto r = pool.run(kTrimPostgres, {kept}); !r) return storage_error(r.error());
  return ok();
}

}  // namespace tavro
