#include "store/item_changes.hpp"

#include <charconv>

#include "store/store_errors.hpp"

namespace tavro {

namespace {

// SQLite numbers its changes in commit order, one writer at a time: a reader takes those after
// the newest one it read, which must still be there as it was.
constexpr std::string_view kLatestSqlite =
    "SELECT seq,kind,id FROM item_changes ORDER BY seq DESC LIMIT 1";
constexpr std::string_view kSinceSqlite =
    "SELECT seq,kind,id FROM item_changes WHERE seq>=$1 ORDER BY seq LIMIT $2";

// PostgreSQL numbers rows as statements run, not as transactions commit, so a reader goes by the
// transactions instead. A reading takes, in one statement and so in one snapshot, the changes of
// the transactions that had not begun at the last reading and of those that were running then:
// every other one had ended by then, and what it committed was read then. A transaction still
// running now waits for the next reading, and no writer waits for anything. Only the sessions
// on this database write its change table, so a long transaction elsewhere on the server holds
// up nothing. Both readings start with the same columns of their snapshot, which snapshot_of reads.
#define TAVRO_SNAPSHOT_COLUMNS                             \
  "pg_snapshot_xmax(s)::text,pg_snapshot_xmin(s)::text,"   \
  "array_to_string(ARRAY(SELECT pg_snapshot_xip(s)),',')," \
  "'items'::regclass::oid::bigint"
constexpr std::string_view kHorizonPostgres =
    "SELECT " TAVRO_SNAPSHOT_COLUMNS " FROM (SELECT pg_current_snapshot() AS s) AS now";
constexpr std::string_view kSincePostgres =
    "SELECT " TAVRO_SNAPSHOT_COLUMNS
    ",(SELECT below::text FROM item_changes_pruned WHERE id=1),c.kind,c.id "
    "FROM (SELECT pg_current_snapshot() AS s) AS now LEFT JOIN LATERAL (SELECT kind,id FROM "
    "item_changes WHERE xid>=$1::xid8 OR xid=ANY($2::xid8[]) LIMIT $3) AS c ON true";
#undef TAVRO_SNAPSHOT_COLUMNS
// The changes of the transactions that had ended before the oldest one still running at a
// reading go, and the mark below which they are gone goes with them, in one statement, so that
// a reader that sees either sees both.
constexpr std::string_view kForgetPostgres =
    "WITH gone AS (DELETE FROM item_changes WHERE xid<$1::xid8 RETURNING 1) "
    "INSERT INTO item_changes_pruned(id,below) VALUES(1,$1::xid8) "
    "ON CONFLICT(id) DO UPDATE SET below=greatest(item_changes_pruned.below,excluded.below)";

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

Result<ItemChangeMark> sqlite_mark(Pool& pool) {
  auto rows = pool.run(kLatestSqlite);
  if (!rows) return storage_error(rows.error());
  if (rows->rows.empty()) return ItemChangeMark{};
  auto seq = rows->rows.front().int64(0);
  if (!seq) return storage_error(seq.error());
  auto key = key_of(rows->rows.front(), 1);
  if (!key) return key.error();
  ItemChangeMark mark;
  mark.at = *seq;
  mark.last = std::move(*key);
  return mark;
}

Result<std::optional<ItemChangesSince>> sqlite_since(Pool& pool, const ItemChangeMark& after,
                                                     std::size_t limit) {
  const std::optional<ItemChangesSince> cannot_tell;
  // The one read before, then up to limit + 1 after it.
  auto rows = pool.run(kSinceSqlite, {after.at, static_cast<std::int64_t>(limit) + 2});
  if (!rows) return storage_error(rows.error());
  ItemChangesSince out{after, {}};
  bool first = true;
  for (const auto& row : rows->rows) {
    auto seq = row.int64(0);
    if (!seq) return storage_error(seq.error());
    auto key = key_of(row, 1);
    if (!key) return key.error();
    if (first && after.at > 0) {
      first = false;
      if (*seq != after.at || *key != after.last) return cannot_tell;
      continue;
    }
    first = false;
    if (out.items.size() == limit || key->kind.empty()) return cannot_tell;
    out.through.at = *seq;
    out.through.last = *key;
    out.items.push_back(std::move(*key));
  }
  if (after.at > 0 && first) return cannot_tell;  // the one read before is gone
  sort_unique(out.items);
  return std::optional<ItemChangesSince>(std::move(out));
}

// The snapshot of a reading: its first four columns.
Result<ItemChangeMark> snapshot_of(const DbRow& row) {
  ItemChangeMark mark;
  auto at = number_of(row, 0);
  if (!at) return at.error();
  auto oldest = number_of(row, 1);
  if (!oldest) return oldest.error();
  auto running = row.text(2);
  if (!running) return storage_error(running.error());
  auto table = row.int64(3);
  if (!table) return storage_error(table.error());
  mark.at = *at;
  mark.oldest = *oldest;
  mark.table = *table;
  std::string_view rest = *running;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    auto n = number_in(rest.substr(0, comma));
    if (!n) return n.error();
    mark.running.push_back(*n);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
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
  return snapshot_of(rows->rows.front());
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
  auto now = snapshot_of(head);
  if (!now) return now.error();
  // A table made anew, or changes dropped that this reader had not read yet.
  if (now->table != after.table || std::holds_alternative<std::monostate>(head.values[4])) {
    return cannot_tell;
  }
  auto below = number_of(head, 4);
  if (!below) return below.error();
  if (*below > after.oldest) return cannot_tell;
  if (rows->rows.size() > limit) return cannot_tell;
  ItemChangesSince out{std::move(*now), {}};
  for (const auto& row : rows->rows) {
    if (std::holds_alternative<std::monostate>(row.values[5])) continue;  // none since
    auto key = key_of(row, 5);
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
  if (auto r = pool.run(kForgetPostgres, {read.oldest}); !r) return storage_error(r.error());
  return ok();
}

}  // namespace tavro
