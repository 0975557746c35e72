#include <cstdlib>

#include <fmt/format.h>

#include "core/env.hpp"
#include "core/utf8.hpp"
#include "platform/path_text.hpp"
#include "store/pool.hpp"
#include "store/schema_statements.hpp"
#include "store/schema_triggers.hpp"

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

DbResult<std::shared_ptr<Pool>> connect_database(std::string_view url, Clock clock,
                                                 ItemChangeTracking item_changes) {
  std::optional<PoolSettings> settings;
  if (item_changes != ItemChangeTracking::recorded) {
    settings = PoolSettings{};
    settings->item_changes = item_changes;
  }
  auto pool = Pool::open(url, std::move(clock), settings);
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
