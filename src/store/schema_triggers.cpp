#include "store/schema_triggers.hpp"

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "store/item_changes.hpp"
#include "store/own_transaction.hpp"
#include "store/schema_statements.hpp"

namespace tavro {

namespace {

// One trigger of the program's. SQLite keeps a trigger's text as it was made (less IF NOT
// EXISTS): one whose text differs, or that is missing, is made again. On PostgreSQL a trigger
// runs a function of its own; both are made again when the trigger is missing, fires for less
// than every session (disabled, or only on replicas), or its function is not this one.
struct Trigger {
  std::string name;
  std::string table;
  // SQLite: the whole CREATE TRIGGER statement. PostgreSQL: what follows the trigger's name in
  // it, up to the function it runs.
  std::string sql;
  // PostgreSQL: the function and its body, which runs with its owner's rights and a search path
  // of its own, so that a session with rights on the table alone can write it, and no session
  // can make the function's names stand for anything else.
  std::string function;
  std::string body;
};

constexpr std::string_view kSqliteTriggerSql =
    "SELECT sql FROM sqlite_master WHERE type='trigger' AND name=$1";
constexpr std::string_view kPostgresTriggerSql =
    "SELECT t.tgenabled::text,p.proname::text,p.prosrc,p.prosecdef FROM pg_trigger t "
    "JOIN pg_proc p ON p.oid=t.tgfoid WHERE t.tgrelid=$1::regclass AND t.tgname=$2";

DbResult<bool> is_current(DbConnection& conn, const Trigger& t) {
  if (conn.engine() == Engine::sqlite) {
    auto rows = conn.run(kSqliteTriggerSql, {t.name});
    if (!rows) return rows.error();
    if (rows->rows.empty()) return false;
    auto sql = rows->rows.front().text(0);
    return sql && *sql == t.sql;
  }
  auto rows = conn.run(kPostgresTriggerSql, {t.table, t.name});
  if (!rows) return rows.error();
  if (rows->rows.empty()) return false;
  const DbRow& row = rows->rows.front();
  auto enabled = row.text(0);
  auto function = row.text(1);
  auto body = row.text(2);
  auto definer = row.text(3);
  return enabled && *enabled == "A" && function && *function == t.function && body &&
         *body == t.body && definer && *definer == "t";
}

DbResult<void> make(DbConnection& conn, const Trigger& t) {
  std::vector<std::string> statements;
  if (conn.engine() == Engine::sqlite) {
    statements = {fmt::format("DROP TRIGGER IF EXISTS {}", t.name), t.sql};
  } else {
    statements = {
        fmt::format("CREATE OR REPLACE FUNCTION {}() RETURNS trigger LANGUAGE plpgsql SECURITY "
                    "DEFINER SET search_path=pg_catalog,pg_temp AS $f${}$f$",
                    t.function, t.body),
        fmt::format("DROP TRIGGER IF EXISTS {} ON {}", t.name, t.table),
        fmt::format("CREATE TRIGGER {} {} EXECUTE FUNCTION {}()", t.name, t.sql, t.function),
        // Also for a session that writes as a replica (session_replication_role), as a restore
        // of a dump may.
        fmt::format("ALTER TABLE {} ENABLE ALWAYS TRIGGER {}", t.table, t.name),
    };
  }
  for (const auto& sql : statements) {
    if (auto r = conn.run(sql, {}); !r) return r.error();
  }
  return {};
}

// Makes again, in one transaction, the triggers of `triggers` that are not current, and then
// runs `after` in it; nothing when all are.
DbResult<bool> repair(Pool& pool, const std::vector<Trigger>& triggers,
                      const std::function<DbResult<void>(DbConnection&)>& after) {
  std::vector<const Trigger*> stale;
  {
    auto conn = pool.acquire();
    if (!conn) return conn.error();
    for (const auto& t : triggers) {
      auto current = is_current(**conn, t);
      if (!current) return current.error();
      if (!*current) stale.push_back(&t);
    }
  }
  if (stale.empty()) return false;
  auto made = in_own_transaction(pool, [&](DbConnection& conn) -> DbResult<bool> {
    for (const Trigger* t : stale) {
      if (auto r = make(conn, *t); !r) return r.error();
    }
    if (auto r = after(conn); !r) return r.error();
    return true;
  });
  if (!made) return made.error();
  return true;
}

// The schema the program's tables are in, quoted, for the names in its functions' bodies.
DbResult<std::string> table_schema(Pool& pool) {
  auto rows = pool.run("SELECT quote_ident(current_schema())");
  if (!rows) return rows.error();
  if (rows->rows.empty()) return DbError{"no current schema"};
  return rows->rows.front().text(0);
}

// The day table's triggers hold statement lists, so each is made whole. A row is never changed
// in place by the program, but an update is followed all the same.
std::vector<Trigger> day_triggers_sqlite() {
  return {
      {"reservation_days_insert", "reservations",
       "CREATE TRIGGER reservation_days_insert AFTER INSERT ON reservations BEGIN "
       "INSERT INTO reservation_days(host_id,day,minutes) "
       "VALUES(NEW.host_id,NEW.end_at/86400,(NEW.end_at-NEW.start_at)/60) "
       "ON CONFLICT(host_id,day) DO UPDATE SET minutes=minutes+excluded.minutes; END",
       "", ""},
      {"reservation_days_delete", "reservations",
       "CREATE TRIGGER reservation_days_delete AFTER DELETE ON reservations BEGIN "
       "UPDATE reservation_days SET minutes=minutes-(OLD.end_at-OLD.start_at)/60 "
       "WHERE host_id=OLD.host_id AND day=OLD.end_at/86400; END",
       "", ""},
      {"reservation_days_update", "reservations",
       "CREATE TRIGGER reservation_days_update AFTER UPDATE ON reservations BEGIN "
       "UPDATE reservation_days SET minutes=minutes-(OLD.end_at-OLD.start_at)/60 "
       "WHERE host_id=OLD.host_id AND day=OLD.end_at/86400; "
       "INSERT INTO reservation_days(host_id,day,minutes) "
       "VALUES(NEW.host_id,NEW.end_at/86400,(NEW.end_at-NEW.start_at)/60) "
       "ON CONFLICT(host_id,day) DO UPDATE SET minutes=minutes+excluded.minutes; END",
       "", ""},
  };
}

// PostgreSQL's bigint arithmetic fails where SQLite's turns to floating point: a row's length is
// taken as numeric, so no stored row can make its own insert fail.
std::vector<Trigger> day_triggers_postgres(const std::string& schema) {
  return {
      {"reservation_days_change", "reservations",
       "AFTER INSERT OR UPDATE OR DELETE ON reservations FOR EACH ROW", "tavro_reservation_days",
       fmt::format(" BEGIN IF TG_OP<>'INSERT' THEN UPDATE {0}.reservation_days "
                   "SET minutes=minutes-trunc((OLD.end_at::numeric-OLD.start_at)/60)::bigint "
                   "WHERE host_id=OLD.host_id AND day=OLD.end_at/86400; END IF; "
                   "IF TG_OP<>'DELETE' THEN INSERT INTO {0}.reservation_days(host_id,day,minutes) "
                   "VALUES(NEW.host_id,NEW.end_at/86400,"
                   "trunc((NEW.end_at::numeric-NEW.start_at)/60)::bigint) "
                   "ON CONFLICT(host_id,day) DO UPDATE SET "
                   "minutes=reservation_days.minutes+excluded.minutes; END IF; RETURN NULL; END ",
                   schema)}};
}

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

// Every change to a row of `items`, whoever makes it (another program on the same database, the
// sqlite3 shell, psql, an import script), leaves the key of the row it changed in
// `item_changes`: a reader that built something from the items reads again only the rows
// changed since (see item_changes.hpp). An update that moves a row to another key leaves both
// keys. A trigger adds one row and takes no lock: writers never wait for one another on its
// account.
//
// SQLite numbers the changes in commit order, writing one transaction at a time; each 1,024th
// change drops those older than the newest kItemChangesKept, so the table keeps its size.
//
// PostgreSQL marks each change with its transaction instead, as it numbers rows when statements
// run, not when they commit: a reader takes the changes of the transactions that have ended. The
// writes of this program's own sessions are passed over (tavro.untracked, see
// ItemChangeTracking): it tells them to its readers itself. TRUNCATE changes rows without row
// triggers: it leaves a change with an empty kind, which means every item.
//
// Nothing but the reader and the worker's window (trim_item_changes) should drop changes, but a
// hand may: item_changes_pruned notes how far the reader has let go of them (`read_at`,
// `read_running`, the reading's snapshot), and a trigger on the change table notes in `dropped`
// the transaction of any DELETE or TRUNCATE that took a change the reader had not let go of. A
// reader finding another `dropped` than at its last reading reads everything again. The reader's
// own letting go, done as it notes the reading, takes none of those and so notes nothing.
// `dropped` starts at the transaction that makes the row, so a row made again never shows a
// value a reader saw before.
constexpr std::string_view kItemChangesTableSqlite =
    "CREATE TABLE IF NOT EXISTS item_changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
    "kind TEXT NOT NULL, id TEXT NOT NULL)";
constexpr std::string_view kItemChangesTablePostgres =
    "CREATE TABLE IF NOT EXISTS item_changes (seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY "
    "KEY, kind TEXT NOT NULL, id TEXT NOT NULL, xid xid8 NOT NULL DEFAULT pg_current_xact_id());\n"
    "CREATE TABLE IF NOT EXISTS item_changes_pruned (id BIGINT PRIMARY KEY, dropped xid8 NOT NULL "
    "DEFAULT pg_current_xact_id(), read_at xid8, read_running xid8[], below xid8 NOT NULL "
    "DEFAULT '0');\n";
// A database brought over from another server (a dump restored) carries transaction numbers that
// this server has not given yet: such changes would be read at every reading and never let go
// of, and such a note would have every reading read everything. The start drops both; its first
// reading reads everything anyway.
constexpr std::string_view kForeignChangesPostgres[] = {
    "DELETE FROM item_changes WHERE xid>=pg_snapshot_xmax(pg_current_snapshot())",
    "UPDATE item_changes_pruned SET read_at=NULL,read_running=NULL "
    "WHERE read_at>=pg_snapshot_xmax(pg_current_snapshot())",
};
constexpr std::string_view kItemChangesIndexPostgres =
    "CREATE INDEX IF NOT EXISTS item_changes_xid ON item_changes(xid)";
// Earlier programs noted only the transaction below which the changes were gone (`below`), which
// their reader alone moved; they read and write it still, should a store go back to one of them,
// so it stays, with a value for the rows this one makes. The columns of each are added where
// missing, and nothing an earlier program reads or writes is dropped or renamed. Each is looked
// up first: an ALTER TABLE waits for every session that holds a row of the table.
constexpr std::string_view kNoteColumns =
    "SELECT count(*) FILTER (WHERE attname='dropped'),count(*) FILTER (WHERE attname='below'),"
    "count(*) FILTER (WHERE attname='below' AND atthasdef) FROM pg_attribute WHERE "
    "attrelid='item_changes_pruned'::regclass AND NOT attisdropped AND attnum>0";
constexpr std::string_view kAddDropNote =
    "ALTER TABLE item_changes_pruned ADD COLUMN IF NOT EXISTS dropped xid8 NOT NULL DEFAULT "
    "pg_current_xact_id(), ADD COLUMN IF NOT EXISTS read_at xid8, ADD COLUMN IF NOT EXISTS "
    "read_running xid8[]";
constexpr std::string_view kAddEarlierNote =
    "ALTER TABLE item_changes_pruned ADD COLUMN IF NOT EXISTS below xid8 NOT NULL DEFAULT '0'";
constexpr std::string_view kDefaultEarlierNote =
    "ALTER TABLE item_changes_pruned ALTER COLUMN below SET DEFAULT '0'";
// The change table of the program before this one numbered its rows in commit order under a
// lock that every statement on `items` took: it gets the transaction of each change, and the
// lock goes.
constexpr std::string_view kHasTransactionColumn =
    "SELECT count(*) FROM pg_attribute WHERE attrelid='item_changes'::regclass AND attname='xid' "
    "AND NOT attisdropped";
constexpr std::string_view kAddTransactionColumn =
    "ALTER TABLE item_changes ADD COLUMN xid xid8 NOT NULL DEFAULT pg_current_xact_id()";
constexpr std::string_view kHasOrderTrigger =
    "SELECT count(*) FROM pg_trigger WHERE tgrelid='items'::regclass AND "
    "tgname='item_changes_order'";
constexpr std::string_view kDropOrderTrigger[] = {
    "DROP TRIGGER IF EXISTS item_changes_order ON items",
    "DROP FUNCTION IF EXISTS tavro_item_changes_order()",
};

std::vector<Trigger> item_change_triggers_sqlite() {
  return {
      {"item_changes_insert", "items",
       "CREATE TRIGGER item_changes_insert AFTER INSERT ON items BEGIN "
       "INSERT INTO item_changes(kind,id) VALUES(NEW.kind,NEW.id); END",
       "", ""},
      {"item_changes_update", "items",
       "CREATE TRIGGER item_changes_update AFTER UPDATE ON items BEGIN "
       "INSERT INTO item_changes(kind,id) VALUES(OLD.kind,OLD.id); "
       "INSERT INTO item_changes(kind,id) SELECT NEW.kind,NEW.id "
       "WHERE NEW.kind IS NOT OLD.kind OR NEW.id IS NOT OLD.id; END",
       "", ""},
      {"item_changes_delete", "items",
       "CREATE TRIGGER item_changes_delete AFTER DELETE ON items BEGIN "
       "INSERT INTO item_changes(kind,id) VALUES(OLD.kind,OLD.id); END",
       "", ""},
      {"item_changes_prune", "item_changes",
       fmt::format("CREATE TRIGGER item_changes_prune AFTER INSERT ON item_changes "
                   "WHEN NEW.seq%1024=0 BEGIN "
                   "DELETE FROM item_changes WHERE seq<=NEW.seq-{}; END",
                   kItemChangesKept),
       "", ""},
  };
}

std::vector<Trigger> item_change_triggers_postgres(const std::string& schema) {
  constexpr std::string_view kNotTold =
      "WHEN (current_setting('tavro.untracked',true) IS DISTINCT FROM 'on')";
  return {
      {"item_changes_row", "items",
       fmt::format("AFTER INSERT OR UPDATE OR DELETE ON items FOR EACH ROW {}", kNotTold),
       "tavro_item_changes_row",
       fmt::format(" BEGIN IF TG_OP<>'INSERT' THEN "
                   "INSERT INTO {0}.item_changes(kind,id) VALUES(OLD.kind,OLD.id); END IF; "
                   "IF TG_OP='INSERT' OR (TG_OP='UPDATE' AND (NEW.kind<>OLD.kind OR "
                   "NEW.id<>OLD.id)) THEN "
                   "INSERT INTO {0}.item_changes(kind,id) VALUES(NEW.kind,NEW.id); END IF; "
                   "RETURN NULL; END ",
                   schema)},
      {"item_changes_truncate", "items",
       fmt::format("AFTER TRUNCATE ON items FOR EACH STATEMENT {}", kNotTold),
       "tavro_item_changes_truncate",
       fmt::format(" BEGIN INSERT INTO {}.item_changes(kind,id) VALUES('',''); RETURN NULL; END ",
                   schema)},
      // Once per statement, whoever runs it: a DELETE that took nothing the reader had yet to
      // let go of notes nothing, and takes no lock on the note.
      {"item_changes_dropped", "item_changes",
       "AFTER DELETE ON item_changes REFERENCING OLD TABLE AS gone FOR EACH STATEMENT",
       "tavro_item_changes_dropped",
       fmt::format(" BEGIN UPDATE {}.item_changes_pruned AS p SET dropped=pg_current_xact_id() "
                   "WHERE p.id=1 AND EXISTS(SELECT 1 FROM gone AS g WHERE p.read_at IS NULL OR "
                   "g.xid>=p.read_at OR g.xid=ANY(p.read_running)); RETURN NULL; END ",
                   schema)},
      {"item_changes_emptied", "item_changes", "AFTER TRUNCATE ON item_changes FOR EACH STATEMENT",
       "tavro_item_changes_emptied",
       fmt::format(" BEGIN UPDATE {}.item_changes_pruned SET dropped=pg_current_xact_id() "
                   "WHERE id=1; RETURN NULL; END ",
                   schema)},
  };
}

DbResult<std::int64_t> count_of(Pool& pool, std::string_view sql) {
  auto rows = pool.run(sql);
  if (!rows) return rows.error();
  if (rows->rows.empty()) return std::int64_t{0};
  return rows->rows.front().int64(0);
}

DbResult<void> bring_note_up_to_date(Pool& pool) {
  auto rows = pool.run(kNoteColumns);
  if (!rows) return rows.error();
  if (rows->rows.empty()) return DbError{"no columns of item_changes_pruned"};
  const DbRow& row = rows->rows.front();
  auto dropped = row.int64(0);
  auto below = row.int64(1);
  auto below_default = row.int64(2);
  if (!dropped || !below || !below_default) return DbError{"bad columns of item_changes_pruned"};
  std::vector<std::string_view> changes;
  if (*dropped == 0) changes.push_back(kAddDropNote);
  if (*below == 0) {
    changes.push_back(kAddEarlierNote);
  } else if (*below_default == 0) {
    changes.push_back(kDefaultEarlierNote);
  }
  for (std::string_view sql : changes) {
    if (auto r = pool.run(sql); !r) return r.error();
  }
  return {};
}

}  // namespace

DbResult<void> apply_day_triggers(Pool& pool) {
  const bool sqlite = pool.engine() == Engine::sqlite;
  const std::string_view fill = sqlite ? kDayFillSqlite : kDayFillPostgres;
  std::vector<Trigger> triggers;
  if (sqlite) {
    triggers = day_triggers_sqlite();
  } else {
    auto schema = table_schema(pool);
    if (!schema) return schema.error();
    triggers = day_triggers_postgres(*schema);
  }
  // Rows written while a trigger was missing or disabled are not in the day table: made again,
  // the triggers start from a day table filled afresh.
  auto repaired = repair(pool, triggers, [&](DbConnection& conn) -> DbResult<void> {
    if (auto r = conn.run("DELETE FROM reservation_days", {}); !r) return r.error();
    if (auto r = conn.run(fill, {}); !r) return r.error();
    return {};
  });
  if (!repaired) return repaired.error();
  if (*repaired) return {};
  if (auto r = pool.run(fill); !r) return r.error();
  return {};
}

DbResult<void> apply_item_change_triggers(Pool& pool) {
  const auto none = [](DbConnection&) -> DbResult<void> { return {}; };
  if (pool.engine() == Engine::sqlite) {
    if (auto r = pool.run(kItemChangesTableSqlite); !r) return r.error();
    auto repaired = repair(pool, item_change_triggers_sqlite(), none);
    if (!repaired) return repaired.error();
    return {};
  }
  if (auto r = apply_statements(pool, kItemChangesTablePostgres); !r) return r;
  auto has_column = count_of(pool, kHasTransactionColumn);
  if (!has_column) return has_column.error();
  if (*has_column == 0) {
    if (auto r = pool.run(kAddTransactionColumn); !r) return r.error();
  }
  if (auto r = bring_note_up_to_date(pool); !r) return r;
  if (auto r = pool.run(kMakeItemChangeNotePostgres); !r) return r.error();
  if (auto r = apply_statements(pool, kItemChangesIndexPostgres); !r) return r;
  for (std::string_view sql : kForeignChangesPostgres) {
    if (auto r = pool.run(sql); !r) return r.error();
  }
  auto has_order = count_of(pool, kHasOrderTrigger);
  if (!has_order) return has_order.error();
  if (*has_order > 0) {
    for (std::string_view sql : kDropOrderTrigger) {
      if (auto r = pool.run(sql); !r) return r.error();
    }
  }
  auto schema = table_schema(pool);
  if (!schema) return schema.error();
  auto repaired = repair(pool, item_change_triggers_postgres(*schema), none);
  if (!repaired) return repaired.error();
  return {};
}

}  // namespace tavro
