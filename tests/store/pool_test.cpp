#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "store/pool.hpp"
#include "store/store_errors.hpp"
#include "store/write_tx.hpp"
#include "support/test_db.hpp"
#include "support/waiting.hpp"

namespace tavro::test {
namespace {

using test::TestDb;

std::vector<std::string> column_texts(Pool& pool, std::string_view sql) {
  auto rows = pool.run(sql);
  EXPECT_TRUE(rows) << (rows ? "" : rows.error().text);
  std::vector<std::string> out;
  if (!rows) return out;
  for (const auto& row : rows->rows) out.push_back(row.text(0).value());
  return out;
}

std::vector<std::string> schema_objects(Pool& pool) {
  if (pool.engine() == Engine::sqlite) {
    return column_texts(pool,
                        "SELECT name FROM sqlite_master WHERE type IN ('table','index') AND name "
                        "NOT LIKE 'sqlite_%' ORDER BY name");
  }
  return column_texts(pool,
                      "SELECT name FROM (SELECT tablename AS name FROM pg_tables WHERE "
                      "schemaname='public' UNION SELECT indexname FROM pg_indexes WHERE "
                      "schemaname='public' AND indexname NOT LIKE '%_pkey') o ORDER BY name "
                      "COLLATE \"C\"");
}

std::int64_t lock_counter(Pool& pool) {
  auto rows = pool.run("SELECT counter FROM scheduler_lock WHERE id=1");
  return rows.value().rows.at(0).int64(0).value();
}

TEST(Pool, FreshStartCreatesTheSchemaLockRowAndModeRow) {
  TestDb db;
  auto pool = db.connect();
  std::vector<std::string> expected{"idempotency",
                                    "item_changes",
                                    "items",
                                    "items_audit_at",
                                    "items_email_created",
                                    "items_email_status",
                                    "items_meeting_end",
                                    "items_meeting_execution",
                                    "items_meeting_host_status",
                                    "items_meeting_replaces",
                                    "items_meeting_series",
                                    "items_meeting_start",
                                    "items_meeting_zoom",
                                    "items_operation_action",
                                    "items_operation_created",
                                    "items_operation_status",
                                    "items_operation_status_updated",
                                    "items_request_meeting",
                                    "items_request_status",
                                    "reservation_days",
                                    "reservation_days_host_day",
                                    "reservations",
                                    "reservations_host_end",
                                    "reservations_host_length",
                                    "reservations_host_time",
                                    "reservations_meeting",
                                    "scheduler_lock",
                                    "schema_versions",
                                    "webhook_inbox",
                                    "webhook_inbox_pending"};
  if (db.is_postgres()) {
    // Where each change's transaction is found, and how far changes are let go of or dropped.
    expected.insert(expected.end(), {"item_changes_pruned", "item_changes_xid"});
    std::sort(expected.begin(), expected.end());
  }
  EXPECT_EQ(schema_objects(*pool), expected);
  auto lock = pool->run("SELECT id, counter FROM scheduler_lock").value();
  ASSERT_EQ(lock.rows.size(), 1u);
  EXPECT_EQ(lock.rows[0].int64(0).value(), 1);
  EXPECT_EQ(lock.rows[0].int64(1).value(), 0);
  EXPECT_EQ(column_texts(*pool, "SELECT CAST(version AS TEXT) FROM schema_versions"),
            std::vector<std::string>{"1"});

  ASSERT_TRUE(check_database_mode(*pool, "demo"));
  EXPECT_EQ(column_texts(*pool, "SELECT body FROM items WHERE kind='environment' AND id='mode'"),
            std::vector<std::string>{"demo"});
}

TEST(Pool, SecondStartKeepsCounterAndRefusesTheOtherMode) {
  TestDb db;
  {
    auto pool = db.connect();
    ASSERT_TRUE(check_database_mode(*pool, "demo"));
    auto tx = begin_write(*pool);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->commit());
  }
  auto pool = db.connect();  // applies the schema again
  EXPECT_EQ(lock_counter(*pool), 1);
  EXPECT_EQ(column_texts(*pool, "SELECT CAST(version AS TEXT) FROM schema_versions"),
            std::vector<std::string>{"1"});
  EXPECT_TRUE(check_database_mode(*pool, "demo"));
  auto refused = check_database_mode(*pool, "live");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "Database ini dibuat untuk mode demo. Gunakan DATABASE_URL terpisah untuk mode live");
  EXPECT_EQ(lock_counter(*pool), 1);  // neither the schema nor the guard takes the lock row
}

TEST(Pool, ModeWordWrittenAsJsonStringDoesNotMatch) {
  TestDb db;
  auto pool = db.connect();
  ASSERT_TRUE(pool->run("INSERT INTO items(kind,id,body) VALUES('environment','mode',$1)",
                        {std::string_view("\"live\"")}));
  auto refused = check_database_mode(*pool, "live");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "Database ini dibuat untuk mode \"live\". Gunakan DATABASE_URL terpisah untuk mode "
            "live");
}

TEST(Pool, RefusesUnknownSchemesAndUnreachableDatabases) {
  for (std::string_view url : {"mysql://localhost/x", "no-scheme",
                               "sqlite:///nonexistent-dir-"
                               "tavro/x/tavro.db?mode=rwc"}) {
    auto pool = connect_database(url);
    EXPECT_FALSE(pool) << url;
    if (!pool) {
      EXPECT_FALSE(pool.error().text.empty());
    }
  }
}

TEST(Pool, SqliteUrlWithoutCreateModeNeedsAnExistingFile) {
  test::TempDir dir;
  const std::string path = (dir.path() / "missing.db").string();
  EXPECT_FALSE(connect_database("sqlite://" + path));
  EXPECT_TRUE(connect_database("sqlite://" + path + "?mode=rwc"));
  EXPECT_TRUE(connect_database("sqlite://" + path));
}

// The file holds password hashes and token digests: only its owner reads it, and its log too.
// Readers use the write-ahead log, and every commit is synced before it is answered.
TEST(Pool, SqliteFileIsPrivateAndWriteAheadLoggedWithFullSync) {
  test::TempDir dir;
  const auto path = dir.path() / "tavro.db";
  auto pool = connect_database("sqlite://" + path.string() + "?mode=rwc");
  ASSERT_TRUE(pool);
  EXPECT_EQ(column_texts(**pool, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  auto sync = (*pool)->run("PRAGMA synchronous").value();
  EXPECT_EQ(sync.rows.at(0).int64(0).value(), 2);  // FULL
  {
    auto tx = begin_write(**pool).value();
    ASSERT_TRUE(tx.run("INSERT INTO items(kind,id,body) VALUES('k','a','1')"));
    // A writer in progress does not keep readers out.
    EXPECT_TRUE((*pool)->run("SELECT count(*) FROM items"));
    ASSERT_TRUE(tx.commit());
  }
  for (const char* suffix : {"", "-wal", "-shm"}) {
    struct stat st {};
    const auto file = path.string() + suffix;
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
}

TEST(Pool, InMemoryDatabaseHasOneConnectionThatIsNeverClosed) {
  PoolSettings fast;
  fast.max_connections = 8;  // the URL overrides this: memory has one connection
  fast.idle_timeout = std::chrono::milliseconds(0);
  fast.max_lifetime = std::chrono::milliseconds(0);
  fast.acquire_timeout = std::chrono::milliseconds(100);
  auto pool = Pool::open("sqlite::memory:", {}, fast);
  ASSERT_TRUE(pool);
  EXPECT_EQ((*pool)->settings().max_connections, 1u);
  ASSERT_TRUE(apply_schema(**pool));
  ASSERT_TRUE((*pool)->run("INSERT INTO items(kind,id,body) VALUES('k','a','1')"));
  // Past its idle timeout and lifetime the one connection, and the database, are still there.
  auto rows = (*pool)->run("SELECT body FROM items");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ((*pool)->open_connections(), 1u);

  // While a write transaction holds the one connection a pool read waits and then fails.
  auto tx = begin_write(**pool);
  ASSERT_TRUE(tx);
  auto blocked = (*pool)->run("SELECT body FROM items");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().text.find("timed out"), std::string::npos);
  EXPECT_TRUE(tx->run("SELECT body FROM items"));
  // A committed transaction hands its connection back at once, though it is still in scope:
  // a route that enqueues after its commit reads through the pool next.
  ASSERT_TRUE(tx->commit());
  EXPECT_TRUE((*pool)->run("SELECT body FROM items"));
  auto again = begin_write(**pool);
  ASSERT_TRUE(again);
  EXPECT_TRUE((*pool)->run("SELECT body FROM items").has_error());
  again->commit().value();
  EXPECT_TRUE((*pool)->run("SELECT body FROM items"));
}

TEST(Pool, FileDatabaseClosesConnectionsPastTheirLifetimeAndOpensNewOnes) {
  TestDb db;
  PoolSettings settings;
  settings.max_lifetime = std::chrono::milliseconds(0);
  auto pool = Pool::open(db.url(), {}, settings);
  ASSERT_TRUE(pool);
  ASSERT_TRUE(apply_schema(**pool));
  EXPECT_EQ((*pool)->open_connections(), 0u);
  ASSERT_TRUE((*pool)->run("INSERT INTO items(kind,id,body) VALUES('k','a','1')"));
  EXPECT_EQ((*pool)->open_connections(), 0u);
  EXPECT_EQ((*pool)->run("SELECT body FROM items").value().rows.size(), 1u);
}

TEST(Pool, AtMostEightConnectionsAndWaitersAreServedInTurn) {
  TestDb db;
  PoolSettings settings;
  settings.acquire_timeout = std::chrono::milliseconds(200);
  auto pool = Pool::open(db.url(), {}, settings).value();
  std::vector<PooledConnection> held;
  for (int i = 0; i < 8; ++i) held.push_back(pool->acquire().value());
  EXPECT_EQ(pool->open_connections(), 8u);
  EXPECT_FALSE(pool->acquire());
  held.pop_back();
  EXPECT_TRUE(pool->acquire());
}

// The writer that opens a write group holds the turn every other writer waits on: it does not
// queue behind the readers.
TEST(Pool, WriterWaitingForAConnectionGoesAheadOfReaders) {
  TestDb db;
  PoolSettings settings;
  settings.acquire_timeout = std::chrono::seconds(10);
  auto pool = Pool::open(db.url(), {}, settings).value();
  std::vector<PooledConnection> held;
  for (int i = 0; i < 8; ++i) held.push_back(pool->acquire().value());
  const auto wait_for_waiting = [&](std::size_t n) {
    while (pool->waiting() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::atomic<int> order{0};
  std::atomic<int> reader_turn{0};
  std::atomic<int> writer_turn{0};
  // One connection comes free while a reader and then a writer wait: it goes to the writer,
  // and the reader gets it only once the writer gives it back.
  std::thread reader([&] {
    auto c = pool->acquire();
    reader_turn = ++order;
  });
  wait_for_waiting(1);
  std::thread writer([&] {
    auto c = pool->acquire_for_writing();
    writer_turn = ++order;
  });
  wait_for_waiting(2);
  held.pop_back();
  writer.join();
  reader.join();
  EXPECT_EQ(writer_turn, 1);
  EXPECT_EQ(reader_turn, 2);
}

// The program's stop cuts off what its connections run now: a long statement inside a write ends
// at once as the stop's failure, its transaction ends and leaves nothing behind (another
// session writes the same row without waiting), what was committed before stays, and the pool
// lends no more. Without the cut the statement would run for half a minute.
TEST(Pool, TheStopCutsOffWhatRunsNowAndLendsNoMore) {
  TestDb db;
  auto pool = db.connect();
  auto other = db.connect();
  const bool sqlite = pool->engine() == Engine::sqlite;
  {
    auto tx = begin_write(*pool).value();
    ASSERT_TRUE(tx.run("INSERT INTO items(kind,id,body) VALUES('meeting','simpan','{}')"));
    ASSERT_TRUE(tx.commit());
  }
  std::atomic<bool> started = false;
  std::atomic<bool> ended = false;
  DbResult<DbRows> outcome = DbRows{};
  std::thread writer([&] {
    auto tx = begin_write(*pool).value();
    EXPECT_TRUE(tx.run("INSERT INTO items(kind,id,body) VALUES('meeting','lama','{}')"));
    started = true;
    // About half a minute of work.
    outcome = tx.run(sqlite ? "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c "
                              "WHERE n<300000000) SELECT count(*) FROM c"
                            : "SELECT pg_sleep(30)");
    ended = true;
  });
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return started.load(); }));
  if (!sqlite) {
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] {
      return !column_texts(*other,
                           "SELECT pid::text FROM pg_stat_activity WHERE wait_event='PgSleep' "
                           "AND datname=current_database()")
                  .empty();
    }));
  }
  // Cancelled again until it has ended: on SQLite the first request may come before the
  // statement starts.
  const bool cut = within(std::chrono::seconds(3), [&] {
    pool->cancel_running();
    return ended.load();
  });
  EXPECT_TRUE(cut) << "the statement runs on after the stop's cut-off";
  if (!cut && !sqlite) {
    (void)other->run(
        "SELECT pg_cancel_backend(pid) FROM pg_stat_activity WHERE wait_event='PgSleep' AND "
        "datname=current_database()");
  }
  writer.join();
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().stopping) << outcome.error().text;

  // Nothing of the cut transaction holds on: the same row goes in at once elsewhere.
  {
    auto tx = begin_write(*other).value();
    EXPECT_TRUE(tx.run("INSERT INTO items(kind,id,body) VALUES('meeting','lama','{}')"));
    EXPECT_TRUE(tx.commit());
  }
  EXPECT_EQ(column_texts(*other, "SELECT id FROM items WHERE kind='meeting' ORDER BY id"),
            (std::vector<std::string>{"lama", "simpan"}));

  // The pool takes no new work, and says why.
  auto lent = pool->acquire();
  ASSERT_FALSE(lent);
  EXPECT_TRUE(lent.error().stopping);
  auto refused = begin_write(*pool);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::stopping);
  EXPECT_EQ(refused.error().status, 503);
}

// Writers waiting for another session's lock, and those queued behind them for their turn, all
// give up at the stop's cut-off rather than at the end of their own bound (SQLite's busy wait
// does not see SQLite's interrupt).
TEST(Pool, TheStopEndsTheWaitsForAnotherSessionsLock) {
  TestDb db;
  auto pool = db.connect();
  auto hand = db.connect();
  auto held = hand->acquire().value();
  if (pool->engine() == Engine::sqlite) {
    ASSERT_TRUE(held->run("BEGIN IMMEDIATE", {}));
  } else {
    ASSERT_TRUE(held->run("BEGIN", {}));
    ASSERT_TRUE(held->run("INSERT INTO items(kind,id,body) VALUES('meeting','x','{}')", {}));
  }
  constexpr int kWriters = 4;
  std::atomic<int> ended = 0;
  std::vector<ApiError> failures(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      auto tx = begin_write(*pool);
      if (tx) {
        auto r = tx->run("INSERT INTO items(kind,id,body) VALUES('meeting','x','{}')");
        failures[i] = r ? ApiError{} : storage_error(r.error());
      } else {
        failures[i] = tx.error();
      }
      ++ended;
    });
  }
  // All four wait: one for the lock, the others for their turn.
  ASSERT_TRUE(within(std::chrono::seconds(3), [&] { return pool->write_gate().waiting() >= 3; }));
  if (pool->engine() == Engine::postgres) {
    // The first one's statement waits on the server: a cancel request that came before it ran
    // would find nothing to cancel. The program's stop sends one again every quarter second;
    // this test sends one.
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] {
      return !column_texts(*hand,
                           "SELECT pid::text FROM pg_stat_activity WHERE wait_event_type='Lock' "
                           "AND datname=current_database()")
                  .empty();
    }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pool->cancel_running();
  EXPECT_TRUE(within(std::chrono::seconds(3), [&] { return ended == kWriters; }))
      << "writers wait on past the stop's cut-off";
  for (auto& w : writers) w.join();
  for (const ApiError& e : failures) {
    EXPECT_EQ(e.kind, ErrorKind::stopping) << e.message;
    EXPECT_EQ(e.message, kStoppingText);
  }
  ASSERT_TRUE(held->run("ROLLBACK", {}));
}

TEST(DatabaseUrl, EmptyOrUnsetMeansTheFileInTheDataFolder) {
  const char* saved = std::getenv("DATABASE_URL");
  const std::string keep = saved != nullptr ? saved : "";
  ::setenv("DATABASE_URL", "", 1);
  EXPECT_EQ(resolve_database_url("/data/dir"), "sqlite:///data/dir/tavro.db?mode=rwc");
  ::unsetenv("DATABASE_URL");
  EXPECT_EQ(resolve_database_url("/data/dir"), "sqlite:///data/dir/tavro.db?mode=rwc");
  EXPECT_EQ(resolve_database_url("/d\xFF"), "sqlite:///d\xEF\xBF\xBD/tavro.db?mode=rwc");
  ::setenv("DATABASE_URL", "postgres://u@h/db", 1);
  EXPECT_EQ(resolve_database_url("/data/dir"), "postgres://u@h/db");
  if (saved != nullptr) {
    ::setenv("DATABASE_URL", keep.c_str(), 1);
  } else {
    ::unsetenv("DATABASE_URL");
  }
}

}  // namespace
}  // namespace tavro::test
