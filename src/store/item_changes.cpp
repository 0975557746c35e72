#include "store/item_changes.hpp"

#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "store/lock_holders.hpp"
#include "store/own_transaction.hpp"
#include "store/schema_triggers.hpp"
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
// Letting go of changes and trimming the window delete ranges of the change table, in a
// transaction of their own that nobody waits for. Each statement reads the table alone, by ranges
// of its numbers or transactions, so that whatever plan the server picks costs what the rows it
// removes cost: its statistics often say that the table is empty, as it mostly is, and a join
// of the table with itself, or a lookup in a list of rows, is then planned as a scan of the
// table for each row.
//
// A session that holds a change (a hand deleting it in a transaction still open) is passed over
// rather than waited for: such a row has its holder's transaction in its xmax. The rows whose
// xmax is set at all (mostly by sessions long ended) are locked first, skipping those held, and
// the deletion takes the rows nobody marked and those locked so.
constexpr std::string_view kLockMarkedRowsPostgres =
    "WITH locked AS (SELECT seq FROM item_changes WHERE {} AND xmax<>'0'::xid "
    "FOR UPDATE SKIP LOCKED) SELECT count(*) FROM locked";
constexpr std::string_view kDeleteRowsPostgres =
    "DELETE FROM item_changes WHERE {} AND (xmax='0'::xid OR xmax=pg_current_xact_id()::xid)";
// The changes of the transactions that had ended at a reading; the reading is noted as where the
// changes are let go of first, so that the trigger that notes drops finds that none of these was
// still to be read. A reading further back than the one noted is not noted again, and lets go of
// nothing; nor does one while another session holds the note.
constexpr std::string_view kRangeReadPostgres = "xid<$1::xid8 AND NOT xid=ANY($2::xid8[])";
constexpr std::string_view kTakeNoteForReadingPostgres =
    "SELECT id FROM item_changes_pruned WHERE id=1 AND (read_at IS NULL OR read_at<=$1::xid8) "
    "FOR UPDATE SKIP LOCKED";
constexpr std::string_view kNoteReadingPostgres =
    "UPDATE item_changes_pruned SET read_at=$1::xid8,read_running=$2::xid8[] WHERE id=1";
// The oldest changes past the window, read or not; the trigger notes a drop of any that were
// still to be read, on the note that the trim holds by then. While another session holds the
// note, the trim waits for a later pass. The note is made again should a hand have removed it:
// where it stands but could not be taken, another session holds it.
constexpr std::string_view kRangeTrimmedPostgres = "seq<=$1";
constexpr std::string_view kTrimBoundsPostgres = "SELECT min(seq),max(seq) FROM item_changes";
constexpr std::string_view kTakeNotePostgres =
    "SELECT id FROM item_changes_pruned WHERE id=1 FOR UPDATE SKIP LOCKED";
// Who holds the note: the transaction in its xmax, and the session that runs it or the prepared
// transaction it is (the columns of LockHolder).
constexpr std::string_view kNoteHolderPostgres =
    "WITH held AS (SELECT xmax FROM item_changes_pruned WHERE id=1) "
    "SELECT held.xmax::text,l.pid,coalesce(a.application_name,''),coalesce(a.usename::text,''),"
    "coalesce(host(a.client_addr),'local'),coalesce(a.state,''),"
    "coalesce(floor(extract(epoch FROM now()-a.xact_start))::bigint,-1),NULL FROM held "
    "JOIN pg_locks l ON l.locktype='transactionid' AND l.transactionid=held.xmax AND l.granted "
    "AND l.mode='ExclusiveLock' AND l.pid IS NOT NULL "
    "LEFT JOIN pg_stat_activity a ON a.pid=l.pid "
    "UNION ALL SELECT held.xmax::text,0,'',p.owner::text,p.database::text,'',"
    "floor(extract(epoch FROM now()-p.prepared))::bigint,p.gid FROM held "
    "JOIN pg_prepared_xacts p ON p.transaction=held.xmax "
    "UNION ALL SELECT held.xmax::text,NULL,'','','','',-1,NULL FROM held";
// How long the upkeep of the change table, and the readings of it, wait for a lock another
// session holds (a deletion meeting a row locked since its rows were looked at, a hand's TRUNCATE
// or LOCK TABLE left open) before they give up: the work waits for a later call, and a reading
// tells nothing.
constexpr std::chrono::milliseconds kUpkeepLockWait{500};

// Another session's lock held the work up past the upkeep's wait: it is left for later (a
// reading tells nothing), which the program's stop is not.
bool held_up(const DbError& e) { return e.lock_wait && !e.stopping; }

// One reading of the change table that waits for another session's lock no longer than the
// upkeep does: none when it gave up.
Result<std::optional<DbRows>> bounded_reading(Pool& pool, std::string_view sql,
                                              const std::vector<DbParam>& params = {}) {
  DbRows rows;
  auto read = in_own_transaction(
      pool,
      [&](DbConnection& conn) -> DbResult<bool> {
        auto got = conn.run(sql, params);
        if (!got) return got.error();
        rows = std::move(*got);
        return true;
      },
      kUpkeepLockWait, TransactionUse::reads);
  if (!read) {
    if (held_up(read.error())) return std::optional<DbRows>();
    return storage_error(read.error());
  }
  return std::optional<DbRows>(std::move(rows));
}

// A mark from which every reading reads everything again: no items table has this identity.
ItemChangeMark unknown_mark() { return ItemChangeMark{}; }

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
  for (int attempt = 0;; ++attempt) {
    auto rows = bounded_reading(pool, kHorizonPostgres);
    if (!rows) return rows.error();
    if (!*rows) return unknown_mark();
    if ((*rows)->rows.size() != 1) return storage_error("no snapshot");
    std::optional<std::int64_t> let_go;
    auto mark = snapshot_of((*rows)->rows.front(), let_go);
    if (!mark || mark->dropped >= 0 || attempt > 0) return mark;
    // The note is gone (a hand removed it): made again before the items are read, the readings
    // after this one tell changes again rather than read everything until the next start.
    auto made = in_own_transaction(
        pool,
        [](DbConnection& conn) -> DbResult<bool> {
          if (auto r = conn.run(kMakeItemChangeNotePostgres, {}); !r) return r.error();
          return true;
        },
        kUpkeepLockWait);
    if (!made) {
      if (held_up(made.error())) return mark;
      return storage_error(made.error());
    }
  }
}

Result<std::optional<ItemChangesSince>> postgres_since(Pool& pool, const ItemChangeMark& after,
                                                       std::size_t limit) {
  const std::optional<ItemChangesSince> cannot_tell;
  if (after.table == 0) return cannot_tell;
  const std::string running = array_text(after.running);
  auto read =
      bounded_reading(pool, kSincePostgres,
                      {after.at, std::string_view(running), static_cast<std::int64_t>(limit) + 1});
  if (!read) return read.error();
  if (!*read) return cannot_tell;
  const DbRows* rows = &**read;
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

// Deletes the changes that `range` (a condition on their numbers or transactions, over
// `params`) takes, passing over those another session holds.
DbResult<void> delete_changes(DbConnection& conn, std::string_view range,
                              const std::vector<DbParam>& params) {
  if (auto r = conn.run(fmt::format(fmt::runtime(kLockMarkedRowsPostgres), range), params); !r) {
    return r.error();
  }
  if (auto r = conn.run(fmt::format(fmt::runtime(kDeleteRowsPostgres), range), params); !r) {
    return r.error();
  }
  return {};
}

// Who holds the note now; a transaction of no session found (several that share a lock, or one
// that has just ended) is named as such, and so is a hold that a lock kept from being asked.
Result<ChangeTableHold> note_holder(Pool& pool) {
  ChangeTableHold hold;
  auto read = bounded_reading(pool, kNoteHolderPostgres);
  if (!read) return read.error();
  if (!*read) {
    hold.key = "unknown";
    hold.holder = "a session that also holds a lock on the note";
    return hold;
  }
  const DbRows* rows = &**read;
  std::vector<LockHolder> holders;
  for (const DbRow& row : rows->rows) {
    auto transaction = row.text(0);
    if (!transaction) return storage_error(transaction.error());
    hold.key = std::move(*transaction);
    if (std::holds_alternative<std::monostate>(row.values[1])) continue;  // the last, plain row
    LockHolder h;
    std::string* fields[] = {&h.pid, &h.program, &h.user, &h.client, &h.state, &h.open_for};
    for (std::size_t c = 0; c < 6; ++c) {
      if (const auto* n = std::get_if<std::int64_t>(&row.values[c + 1])) {
        *fields[c] = std::to_string(*n);
      } else if (const auto* t = std::get_if<std::string>(&row.values[c + 1])) {
        *fields[c] = *t;
      }
    }
    if (const auto* gid = std::get_if<std::string>(&row.values[7])) h.prepared = *gid;
    holders.push_back(std::move(h));
  }
  hold.holder = holders.empty() ? fmt::format("transaction {} (no session found)", hold.key)
                                : describe_lock_holders(holders);
  return hold;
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
  if (pool.engine() == Engine::sqlite || read.table == 0) return ok();
  // The worker's trim is at it: the changes go at a later call.
  const auto turn = pool.upkeep_turn(false);
  if (!turn.owns_lock()) return ok();
  const std::string running = array_text(read.running);
  const std::vector<DbParam> params{read.at, std::string_view(running)};
  auto done = in_own_transaction(
      pool,
      [&](DbConnection& conn) -> DbResult<bool> {
        auto noted = conn.run(kTakeNoteForReadingPostgres, {read.at});
        if (!noted) return noted.error();
        if (noted->rows.empty()) return false;
        if (auto r = conn.run(kNoteReadingPostgres, params); !r) return r.error();
        if (auto r = delete_changes(conn, kRangeReadPostgres, params); !r) return r.error();
        return true;
      },
      kUpkeepLockWait);
  // Another session's lock held it up: a later call does it.
  if (!done && !held_up(done.error())) return storage_error(done.error());
  return ok();
}

Result<ItemChangeTrim> trim_item_changes(Pool& pool, std::int64_t kept) {
  ItemChangeTrim out;
  if (pool.engine() == Engine::sqlite) return out;
  // A reader's clean-up under way holds the note as any session would: the trim waits for it
  // rather than take it for another session's hold.
  const auto turn = pool.upkeep_turn(true);
  bool note_held = false;
  auto done = in_own_transaction(
      pool,
      [&](DbConnection& conn) -> DbResult<bool> {
        auto bounds = conn.run(kTrimBoundsPostgres, {});
        if (!bounds) return bounds.error();
        if (bounds->rows.empty()) return false;
        const DbRow& row = bounds->rows.front();
        if (std::holds_alternative<std::monostate>(row.values[0])) return false;  // no change
        auto oldest = row.int64(0);
        auto newest = row.int64(1);
        if (!oldest || !newest) return DbError{"no change numbers"};
        const std::int64_t cut = *newest - kept;
        if (*oldest > cut) return false;
        auto note = conn.run(kTakeNotePostgres, {});
        if (!note) return note.error();
        if (note->rows.empty()) {
          auto made = conn.run(kMakeItemChangeNotePostgres, {});
          if (!made) return made.error();
          if (made->affected == 0) {
            note_held = true;
            return false;
          }
        }
        if (auto r = delete_changes(conn, kRangeTrimmedPostgres, {cut}); !r) return r.error();
        return true;
      },
      kUpkeepLockWait);
  if (!done) {
    const DbError& e = done.error();
    if (!held_up(e)) return storage_error(e);
    ChangeTableHold hold;
    hold.on = ChangeTableHold::On::lock;
    hold.key = e.holder_key.empty() ? e.holder : e.holder_key;
    hold.holder = e.holder.empty() ? "a session the database does not name" : e.holder;
    out.held = std::move(hold);
    return out;
  }
  if (note_held) {
    auto holder = note_holder(pool);
    if (!holder) return holder.error();
    out.held = std::move(*holder);
  }
  return out;
}

}  // namespace tavro
