#include <cstdlib>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/env.hpp"
#include "core/utf8.hpp"
#include "platform/path_text.hpp"
#include "store/item_changes.hpp"
#include "store/pool.hpp"

namespace tavro {

namespace {

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS schema_versions (version BIGINT PRIMARY KEY);\n"
    "CREATE TABLE IF NOT EXISTS scheduler_lock (id BIGINT PRIMARY KEY, counter BIGINT NOT "
    "NULL);\n"
    "INSERT INTO scheduler_lock(id,counter) VALUES(1,0) ON CONFLICT(id) DO NOTHING;\n"
    "CREATE TABLE IF NOT EXISTS items (kind TEXT NOT NULL, id TEXT NOT NULL, body TEXT NOT NULL, "
    "PRIMARY KEY(kind,id));\n"
    "CREATE TABLE IF NOT EXISTS reservations (id TEXT PRIMARY KEY, meeting_id TEXT NOT NULL, "
    "host_id TEXT NOT NULL, start_at BIGINT NOT NULL, end_at BIGINT NOT NULL, CHECK(end_at > "
    "start_at));\n"
    "CREATE INDEX IF NOT EXISTS reservations_host_time ON reservations(host_id,start_at,end_at);\n"
    "CREATE INDEX IF NOT EXISTS reservations_meeting ON reservations(meeting_id);\n"
    "CREATE TABLE IF NOT EXISTS idempotency (key TEXT PRIMARY KEY, fingerprint TEXT NOT NULL, "
    "operation_id TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS webhook_inbox (id TEXT PRIMARY KEY, connection_id TEXT NOT NULL, "
    "body TEXT NOT NULL, received_at BIGINT NOT NULL, processed BIGINT NOT NULL DEFAULT 0);\n"
    "INSERT INTO schema_versions(version) VALUES(1) ON CONFLICT(version) DO NOTHING;\n";

static_assert(kSchema.size() == 1093);

// Lookups by end time: the slot check and the booked-minutes count look for reservations that
// end after a moment. Through the start-time index those read every reservation of the host
// back to the first one, so their cost grew with years of history; this one reads only the
// reservations still ahead of that moment.
constexpr std::string_view kLookupIndexes =
    "CREATE INDEX IF NOT EXISTS reservations_host_end ON reservations(host_id,end_at,start_at);\n"
    // The inbox job looks for unprocessed rows every worker cycle; processed rows stay forever.
    "CREATE INDEX IF NOT EXISTS webhook_inbox_pending ON webhook_inbox(processed,received_at);\n"
    // The longest row of a host bounds how long before a slot a row reaching into it can start,
    // so an overlap search reads only the rows starting in that stretch or in the slot. Half
    // lengths, because end_at/2-start_at/2 cannot overflow whatever the two values are.
    "CREATE INDEX IF NOT EXISTS reservations_host_length ON "
    "reservations(host_id,(end_at/2-start_at/2));\n"
    // The minutes of each host's rows, added up per day of their end (end_at/86400, truncated
    // as both engines divide): booked minutes ahead add up the days after today and the rows
    // still ahead today, not every row ahead. Triggers keep it in step with the rows.
    "CREATE TABLE IF NOT EXISTS reservation_days (host_id TEXT NOT NULL, day BIGINT NOT NULL, "
    "minutes BIGINT NOT NULL);\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS reservation_days_host_day ON "
    "reservation_days(host_id,day);\n";

// The day table's triggers hold statement lists, so each is run whole. A row is never changed in
// place by the program, but an update is followed all the same.
constexpr std::string_view kDayTriggersSqlite[] = {
    "CREATE TRIGGER IF NOT EXISTS reservation_days_insert AFTER INSERT ON reservations BEGIN "
    "INSERT INTO reservation_days(host_id,day,minutes) "
    "VALUES(NEW.host_id,NEW.end_at/86400,(NEW.end_at-NEW.start_at)/60) "
    "ON CONFLICT(host_id,day) DO UPDATE SET minutes=minutes+excluded.minutes; END",
    "CREATE TRIGGER IF NOT EXISTS reservation_days_delete AFTER DELETE ON reservations BEGIN "
    "UPDATE reservation_days SET minutes=minutes-(OLD.end_at-OLD.start_at)/60 "
    "WHERE host_id=OLD.host_id AND day=OLD.end_at/86400; END",
    "CREATE TRIGGER IF NOT EXISTS reservation_days_update AFTER UPDATE ON reservations BEGIN "
    "UPDATE reservation_days SET minutes=minutes-(OLD.end_at-OLD.start_at)/60 "
    "WHERE host_id=OLD.host_id AND day=OLD.end_at/86400; "
    "INSERT INTO reservation_days(host_id,day,minutes) "
    "VALUES(NEW.host_id,NEW.end_at/86400,(NEW.end_at-NEW.start_at)/60) "
    "ON CONFLICT(host_id,day) DO UPDATE SET minutes=minutes+excluded.minutes; END",
};
// PostgreSQL's bigint arithmetic fails where SQLite's turns to floating point: a row's length is
// taken as numeric, so no stored row can make its own insert fail.
constexpr std::string_view kDayTriggerPresentPostgres =
    "SELECT count(*) FROM pg_trigger WHERE tgname='reservation_days_change'";
constexpr std::string_view kDayTriggersPostgres[] = {
    "CREATE OR REPLACE FUNCTION tavro_reservation_days() RETURNS trigger LANGUAGE plpgsql AS $f$ "
    "BEGIN IF TG_OP<>'INSERT' THEN UPDATE reservation_days "
    "SET minutes=minutes-trunc((OLD.end_at::numeric-OLD.start_at)/60)::bigint "
    "WHERE host_id=OLD.host_id AND day=OLD.end_at/86400; END IF; "
    "IF TG_OP<>'DELETE' THEN INSERT INTO reservation_days(host_id,day,minutes) "
    "VALUES(NEW.host_id,NEW.end_at/86400,trunc((NEW.end_at::numeric-NEW.start_at)/60)::bigint) "
    "ON CONFLICT(host_id,day) DO UPDATE SET minutes=reservation_days.minutes+excluded.minutes; "
    "END IF; RETURN NULL; END $f$",
    "CREATE OR REPLACE TRIGGER reservation_days_change AFTER INSERT OR UPDATE OR DELETE ON "
    "reservations FOR EACH ROW EXECUTE FUNCTION tavro_reservation_days()",
};
// A database from before the day table gets it filled from its rows once. The triggers add a
// day for every row they see and never remove one, so an empty table beside stored rows can
// only be one never filled.
constexpr std::string_view kDayFillSqlite =
    "INSERT INTO reservation_days(host_id,day,minutes) "
    "SELECT host_id,end_at/86400,SUM((end_at-start_at)/60) FROM reservations "
    "WHERE NOT EXISTS(SELECT 1 FROM reservation_days) GROUP BY host_id,end_at/86400";
constexpr std::string_view kDayFillPostgres =
    "INSERT INTO reservation_days(host_id,day,minutes) "
    "SELECT host_id,end_at/86400,SUM(trunc((end_at::numeric-start_at)/60)) FROM reservations "
    "WHERE NOT EXISTS(SELECT 1 FROM reservation_days) GROUP BY host_id,end_at/86400";

// The worker and the booking routes look for the few operations still in play (queued,
// processing, uncertain) among every operation ever made; this index finds them by status. It
// reads the status out of the stored body, so the items table stays as it is.
constexpr std::string_view kOperationIndexSqlite =
    "CREATE INDEX IF NOT EXISTS items_operation_status ON items(json_extract(body,'$.status')) "
    "WHERE kind='operation'";
constexpr std::string_view kOperationIndexPostgres =
    "CREATE INDEX IF NOT EXISTS items_operation_status ON items(((body::jsonb)->>'status')) "
    "WHERE kind='operation'";

// The items that hot paths look for, each found by members of the stored body: the moves of a
// meeting (checked inside the booking transaction), the dates of a series, the meetings of a Zoom
// id (the webhook inbox and the Zoom import), a host's confirmed meetings and those of them still
// ahead (the Zoom import), the meetings ending in a window (attendance, calendar copies), the
// meetings starting soon, running or ended lately and the requests waiting for a decision (push
// notices; running meetings also in the slot check), the requests of a meeting (its mail), the
// outbox's due and old e-mails, the failed and uncertain operations changed lately (push
// notices), and for the staff document the newest audit entries, the newest operations and the
// newest of one action. Partial on the kind, so the other kinds pay nothing.
// A body that is not JSON has no members here rather than failing its write: the store keeps
// whatever text it is given.
constexpr std::string_view kItemIndexesSqlite =
    "CREATE INDEX IF NOT EXISTS items_meeting_replaces ON "
    "items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.replaces')) "
    "WHERE kind='meeting';\n"
    "CREATE INDEX IF NOT EXISTS items_meeting_series ON "
    "items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.series_id')) "
    "WHERE kind='meeting';\n"
    "CREATE INDEX IF NOT EXISTS items_meeting_end ON "
    "items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.end_at')) "
    "WHERE kind='meeting';\n"
    "CREATE INDEX IF NOT EXISTS items_meeting_zoom ON "
    "items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.zoom_id')) "
    "WHERE kind='meeting';\n"
    "CREATE INDEX IF NOT EXISTS items_meeting_start ON "
    "items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.start_at')) "
    "WHERE kind='meeting';\n"
    "CREATE INDEX IF NOT EXISTS items_meeting_host_status ON "
    "items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.host_id'),"
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.status'),"
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.end_at')) "
    "WHERE kind='meeting';\n"
    "CREATE INDEX IF NOT EXISTS items_meeting_execution ON "
    "items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.execution'),"
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.actual_end')) "
    "WHERE kind='meeting';\n"
    "CREATE INDEX IF NOT EXISTS items_request_meeting ON "
    "items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.meeting_id')) "
    "WHERE kind='request';\n"
    "CREATE INDEX IF NOT EXISTS items_request_status ON "
    "items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.status'),"
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.created_at')) "
    "WHERE kind='request';\n"
    "CREATE INDEX IF NOT EXISTS items_email_status ON "
    "items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.status')) "
    "WHERE kind='email';\n"
    "CREATE INDEX IF NOT EXISTS items_email_created ON "
    "items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.created_at')) "
    "WHERE kind='email';\n"
    "CREATE INDEX IF NOT EXISTS items_audit_at ON "
    "items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.at')) "
    "WHERE kind='audit';\n"
    "CREATE INDEX IF NOT EXISTS items_operation_created ON "
    "items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.created_at')) "
    "WHERE kind='operation';\n"
    "CREATE INDEX IF NOT EXISTS items_operation_action ON "
    "items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.action'),"
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.created_at')) "
    "WHERE kind='operation';\n"
    "CREATE INDEX IF NOT EXISTS items_operation_status_updated ON "
    "items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.status'),"
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.updated_at')) "
    "WHERE kind='operation';\n";

// PostgreSQL has no cast that gives up quietly, so the members are read by two functions of
// ours that answer null for a body that is not JSON and for a member of another type, as
// SQLite's comparisons in effect do.
constexpr std::string_view kMemberFunctionsPresentSql =
    "SELECT count(*) FROM pg_proc WHERE proname IN ('tavro_member','tavro_number')";
constexpr std::string_view kMemberFunctionSql =
    "CREATE OR REPLACE FUNCTION tavro_member(body TEXT, name TEXT) RETURNS TEXT "
    "LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$ DECLARE v jsonb; BEGIN v := body::jsonb; "
    "IF jsonb_typeof(v->name) = 'string' THEN RETURN v->>name; END IF; RETURN NULL; "
    "EXCEPTION WHEN others THEN RETURN NULL; END $f$";
constexpr std::string_view kNumberFunctionSql =
    "CREATE OR REPLACE FUNCTION tavro_number(body TEXT, name TEXT) RETURNS BIGINT "
    "LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$ DECLARE v jsonb; BEGIN v := body::jsonb; "
    "IF jsonb_typeof(v->name) = 'number' THEN RETURN (v->>name)::bigint; END IF; RETURN NULL; "
    "EXCEPTION WHEN others THEN RETURN NULL; END $f$";
constexpr std::string_view kItemIndexesPostgres =
    "CREATE INDEX IF NOT EXISTS items_meeting_replaces ON items(tavro_member(body,'replaces')) "
    "WHERE kind='meeting';\n"
    "CREATE INDEX IF NOT EXISTS items_meeting_series ON items(tavro_member(body,'series_id')) "
    "WHERE kind='meeting';\n"
    "CREATE INDEX IF NOT EXISTS items_meeting_end ON items(tavro_number(body,'end_at')) "
    "WHERE kind='meeting';\n"
    "CREATE INDEX IF NOT EXISTS items_meeting_zoom ON items(tavro_member(body,'zoom_id')) "
    "WHERE kind='meeting';\n"
    "CREATE INDEX IF NOT EXISTS items_meeting_start ON items(tavro_number(body,'start_at')) "
    "WHERE kind='meeting';\n"
    "CREATE INDEX IF NOT EXISTS items_meeting_host_status ON items(tavro_member(body,'host_id'),"
    "tavro_member(body,'status'),tavro_number(body,'end_at')) WHERE kind='meeting';\n"
    "CREATE INDEX IF NOT EXISTS items_meeting_execution ON "
    "items(tavro_member(body,'execution'),tavro_number(body,'actual_end')) WHERE kind='meeting';\n"
    "CREATE INDEX IF NOT EXISTS items_request_meeting ON items(tavro_member(body,'meeting_id')) "
    "WHERE kind='request';\n"
    "CREATE INDEX IF NOT EXISTS items_request_status ON "
    "items(tavro_member(body,'status'),tavro_number(body,'created_at')) WHERE kind='request';\n"
    "CREATE INDEX IF NOT EXISTS items_email_status ON items(tavro_member(body,'status')) "
    "WHERE kind='email';\n"
    "CREATE INDEX IF NOT EXISTS items_email_created ON items(tavro_number(body,'created_at')) "
    "WHERE kind='email';\n"
    "CREATE INDEX IF NOT EXISTS items_audit_at ON items(tavro_number(body,'at')) "
    "WHERE kind='audit';\n"
    "CREATE INDEX IF NOT EXISTS items_operation_created ON "
    "items(tavro_number(body,'created_at')) WHERE kind='operation';\n"
    "CREATE INDEX IF NOT EXISTS items_operation_action ON "
    "items(tavro_member(body,'action'),tavro_number(body,'created_at')) WHERE kind='operation';\n"
    "CREATE INDEX IF NOT EXISTS items_operation_status_updated ON "
    "items(tavro_member(body,'status'),tavro_number(body,'updated_at')) WHERE kind='operation';\n";

// Every change to a row of `items`, whoever makes it (this program, another one on the same
// database, the sqlite3 shell, psql, an import script), leaves the key of the row it changed in
// `item_changes`, numbered in commit order: a reader that built something from the items reads
// again only the rows changed since, and no writer has to say what it wrote. An update that moves
// a row to another key leaves both keys. The newest kItemChangesKept numbers are kept; each
// change drops the ones older than that, so the table stays the same size.
//
// SQLite writes one transaction at a time, so its numbers follow the commits. PostgreSQL hands
// out numbers as statements run: a statement on `items` first takes a lock on the change table
// that only one transaction at a time can hold, to its end, so that no transaction takes a
// number below one that has already committed. TRUNCATE changes rows without row triggers; it
// leaves a change with an empty kind, which means every item.
constexpr std::string_view kItemChangesTableSqlite =
    "CREATE TABLE IF NOT EXISTS item_changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
    "kind TEXT NOT NULL, id TEXT NOT NULL)";
constexpr std::string_view kItemChangesTablePostgres =
    "CREATE TABLE IF NOT EXISTS item_changes (seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY "
    "KEY, kind TEXT NOT NULL, id TEXT NOT NULL)";
constexpr std::string_view kItemChangesPruneSqlite =
    "DELETE FROM item_changes WHERE seq<=(SELECT max(seq) FROM item_changes)-{};";
constexpr std::string_view kItemChangesTriggersSqlite[] = {
    "CREATE TRIGGER IF NOT EXISTS item_changes_insert AFTER INSERT ON items BEGIN "
    "INSERT INTO item_changes(kind,id) VALUES(NEW.kind,NEW.id); {} END",
    "CREATE TRIGGER IF NOT EXISTS item_changes_update AFTER UPDATE ON items BEGIN "
    "INSERT INTO item_changes(kind,id) VALUES(OLD.kind,OLD.id); "
    "INSERT INTO item_changes(kind,id) SELECT NEW.kind,NEW.id "
    "WHERE NEW.kind IS NOT OLD.kind OR NEW.id IS NOT OLD.id; {} END",
    "CREATE TRIGGER IF NOT EXISTS item_changes_delete AFTER DELETE ON items BEGIN "
    "INSERT INTO item_changes(kind,id) VALUES(OLD.kind,OLD.id); {} END",
};
constexpr std::string_view kItemChangesTriggerPresentPostgres =
    "SELECT count(*) FROM pg_trigger WHERE tgname IN "
    "('item_changes_order','item_changes_row','item_changes_truncate')";
constexpr std::string_view kItemChangesTriggersPostgres[] = {
    "CREATE OR REPLACE FUNCTION tavro_item_changes_order() RETURNS trigger LANGUAGE plpgsql AS "
    "$f$ BEGIN LOCK TABLE item_changes IN SHARE ROW EXCLUSIVE MODE; RETURN NULL; END $f$",
    "CREATE OR REPLACE FUNCTION tavro_item_changes_row() RETURNS trigger LANGUAGE plpgsql AS $f$ "
    "DECLARE newest BIGINT; BEGIN "
    "IF TG_OP<>'INSERT' THEN INSERT INTO item_changes(kind,id) VALUES(OLD.kind,OLD.id) "
    "RETURNING seq INTO newest; END IF; "
    "IF TG_OP='INSERT' OR (TG_OP='UPDATE' AND (NEW.kind<>OLD.kind OR NEW.id<>OLD.id)) THEN "
    "INSERT INTO item_changes(kind,id) VALUES(NEW.kind,NEW.id) RETURNING seq INTO newest; END IF; "
    "DELETE FROM item_changes WHERE seq<=newest-{}; RETURN NULL; END $f$",
    "CREATE OR REPLACE FUNCTION tavro_item_changes_truncate() RETURNS trigger LANGUAGE plpgsql "
    "AS $f$ BEGIN INSERT INTO item_changes(kind,id) VALUES('',''); RETURN NULL; END $f$",
    "CREATE OR REPLACE TRIGGER item_changes_order BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE "
    "ON items FOR EACH STATEMENT EXECUTE FUNCTION tavro_item_changes_order()",
    "CREATE OR REPLACE TRIGGER item_changes_row AFTER INSERT OR UPDATE OR DELETE ON items "
    "FOR EACH ROW EXECUTE FUNCTION tavro_item_changes_row()",
    "CREATE OR REPLACE TRIGGER item_changes_truncate AFTER TRUNCATE ON items "
    "FOR EACH STATEMENT EXECUTE FUNCTION tavro_item_changes_truncate()",
};

DbResult<void> apply_item_change_triggers(Pool& pool) {
  const bool sqlite = pool.engine() == Engine::sqlite;
  auto table = pool.run(sqlite ? kItemChangesTableSqlite : kItemChangesTablePostgres);
  if (!table) return table.error();
  if (sqlite) {
    const std::string prune = fmt::format(kItemChangesPruneSqlite, kItemChangesKept);
    for (std::string_view sql : kItemChangesTriggersSqlite) {
      if (auto r = pool.run(fmt::format(fmt::runtime(sql), prune)); !r) return r.error();
    }
    return {};
  }
  auto present = pool.run(kItemChangesTriggerPresentPostgres);
  if (!present) return present.error();
  auto count = present->rows.empty() ? DbResult<std::int64_t>(0) : present->rows[0].int64(0);
  if (count && *count == 3) return {};  // the three triggers; their functions come with them
  for (std::string_view sql : kItemChangesTriggersPostgres) {
    auto text = sql.find("{}") == std::string_view::npos
                    ? std::string(sql)
                    : fmt::format(fmt::runtime(sql), kItemChangesKept);
    if (auto r = pool.run(text); !r) return r.error();
  }
  return {};
}

DbResult<void> apply_day_triggers(Pool& pool) {
  if (pool.engine() == Engine::sqlite) {
    for (std::string_view sql : kDayTriggersSqlite) {
      if (auto r = pool.run(sql); !r) return r.error();
    }
  } else {
    auto present = pool.run(kDayTriggerPresentPostgres);
    if (!present) return present.error();
    auto count = present->rows.empty() ? DbResult<std::int64_t>(0) : present->rows[0].int64(0);
    if (!count || *count == 0) {
      for (std::string_view sql : kDayTriggersPostgres) {
        if (auto r = pool.run(sql); !r) return r.error();
      }
    }
  }
  auto filled = pool.run(for_engine(pool.engine(), kDayFillSqlite, kDayFillPostgres));
  if (!filled) return filled.error();
  return {};
}

DbResult<void> apply_member_functions(Pool& pool) {
  auto present = pool.run(kMemberFunctionsPresentSql);
  if (!present) return present.error();
  auto count = present->rows.empty() ? DbResult<std::int64_t>(0) : present->rows[0].int64(0);
  if (count && *count == 2) return {};
  for (std::string_view sql : {kMemberFunctionSql, kNumberFunctionSql}) {
    if (auto r = pool.run(sql); !r) return r.error();
  }
  return {};
}

}  // namespace

std::string resolve_database_url(const std::filesystem::path& data_dir) {
  if (auto v = env_set("DATABASE_URL"); v && !v->empty()) return *v;
  // Bytes that are not valid Unicode in the path become U+FFFD, as in the text form of the path.
  const std::string path = replace_ill_formed_utf8(path_text(data_dir / "tavro.db"));
  return fmt::format("sqlite://{}?mode=rwc", path);
}

namespace {

DbResult<void> apply_statements(Pool& pool, std::string_view rest) {
  while (!rest.empty()) {
    const auto semi = rest.find(';');
    const std::string_view piece = trim_ascii(rest.substr(0, semi), kAsciiWhiteSpace);
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    if (piece.empty()) continue;
    auto r = pool.run(piece);
    if (!r) return r.error();
  }
  return {};
}

}  // namespace

DbResult<void> apply_schema(Pool& pool) {
  if (auto r = apply_statements(pool, kSchema); !r) return r;
  if (auto r = apply_statements(pool, kLookupIndexes); !r) return r;
  if (auto r = apply_day_triggers(pool); !r) return r;
  if (auto r = apply_item_change_triggers(pool); !r) return r;
  const bool sqlite = pool.engine() == Engine::sqlite;
  if (auto r = apply_statements(pool, sqlite ? kOperationIndexSqlite : kOperationIndexPostgres);
      !r) {
    return r;
  }
  if (sqlite) return apply_statements(pool, kItemIndexesSqlite);
  if (auto r = apply_member_functions(pool); !r) return r;
  return apply_statements(pool, kItemIndexesPostgres);
}

DbResult<std::shared_ptr<Pool>> connect_database(std::string_view url, Clock clock) {
  auto pool = Pool::open(url, std::move(clock));
  if (!pool) return pool.error();
  auto schema = apply_schema(**pool);
  if (!schema) return schema.error();
  return pool;
}

DbResult<void> check_database_mode(Pool& pool, std::string_view mode) {
  auto rows = pool.run("SELECT body FROM items WHERE kind='environment' AND id='mode'");
  if (!rows) return rows.error();
  if (!rows->rows.empty()) {
    auto stored = rows->rows.front().text(0);
    if (!stored) return stored.error();
    if (*stored != mode) {
      return DbError{fmt::format(
          "Database ini dibuat untuk mode {}. Gunakan DATABASE_URL terpisah untuk mode {}", *stored,
          mode)};
    }
  }
  auto inserted = pool.run(
      "INSERT INTO items(kind,id,body) VALUES('environment','mode',$1) ON CONFLICT(kind,id) DO "
      "NOTHING",
      {mode});
  if (!inserted) return inserted.error();
  return {};
}

}  // namespace tavro
