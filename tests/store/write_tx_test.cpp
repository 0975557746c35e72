#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "store/item_changes.hpp"
#include "store/items.hpp"
#include "store/postgres_connection.hpp"
#include "store/reservations.hpp"
#include "store/sqlite_connection.hpp"
#include "store/store_errors.hpp"
#include "store/write_tx.hpp"
#include "support/postgres_stand_in.hpp"
#include "support/test_db.hpp"
#include "support/waiting.hpp"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;
using test::TestDb;

std::int64_t lock_counter(Pool& pool) {
  return pool.run("SELECT counter FROM scheduler_lock WHERE id=1")
      .value()
      .rows.at(0)
      .int64(0)
      .value();
}

TEST(WriteTx, CounterRisesOnlyOnCommitAndDroppedWritesVanish) {
  TestDb db;
  auto pool = db.connect();
  {
    auto tx = begin_write(*pool).value();
    ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}"));
    ASSERT_TRUE(put_item_text(tx, "host", "h1", "{}"));
    // dropped without commit
  }
  EXPECT_EQ(lock_counter(*pool), 0);
  EXPECT_EQ(get_item_text(*pool, "meeting", "m1").error().status, 404);
  {
    auto tx = begin_write(*pool).value();
    ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}"));
    ASSERT_TRUE(tx.commit());
    EXPECT_FALSE(tx.is_open());
  }
  EXPECT_EQ(lock_counter(*pool), 1);
  EXPECT_EQ(get_item_text(*pool, "meeting", "m1").value(), "{}");
}

TEST(WriteTx, FailedStatementFailsTheOperationAndNothingRemains) {
  TestDb db;
  auto pool = db.connect();
  {
    auto tx = begin_write(*pool).value();
    ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}"));
    auto bad = insert_reservation(tx, "r1", "m1", ReservationInput{"h1", 100, 100, 0, 0});
    // Sent ahead on PostgreSQL: the refusal comes with the next statement at the latest.
    if (bad) bad = tx.commit();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), ApiError(ErrorKind::storage, "Penyimpanan gagal; coba kembali"));
  }
  EXPECT_EQ(get_item_text(*pool, "meeting", "m1").error().status, 404);
  EXPECT_EQ(lock_counter(*pool), 0);
}

TEST(WriteTx, CommitAfterAFailedStatementIsNotReportedAsSuccess) {
  TestDb db;
  auto pool = db.connect();
  auto tx = begin_write(*pool).value();
  ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}"));
  ASSERT_FALSE(
      tx.run("INSERT INTO reservations(id,meeting_id,host_id,start_at,end_at) "
             "VALUES('r','m','h',5,5)"));
  auto committed = tx.commit();
  if (pool->engine() == Engine::postgres) {
    // PostgreSQL has aborted the transaction: its COMMIT rolls back, which must show.
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().status, 500);
    EXPECT_EQ(get_item_text(*pool, "meeting", "m1").error().status, 404);
  } else {
    // SQLite undoes only the failed statement.
    ASSERT_TRUE(committed);
    EXPECT_TRUE(get_item_text(*pool, "meeting", "m1"));
  }
}

// The connection is lost just after a COMMIT went out whole, and the server committed it: the
// write is told as possibly saved, never as failed, and it is there.
TEST(WriteTx, ACommitWhoseAnswerIsLostIsToldAsPossiblySaved) {
  TestDb db;
  if (!db.is_postgres()) GTEST_SKIP() << "a database server over the network";
  auto pool = db.connect();
  PostgresStandIn stand_in(url_port(db.url()));
  stand_in.go_silent({"COMMIT", "tanda-putus", true, true});
  auto through = Pool::open(stand_in.url_through(db.url()), Clock{});
  ASSERT_TRUE(through) << through.error().text;
  auto tx = begin_write(**through).value();
  ASSERT_TRUE(put_item_text(tx, "meeting", "m1", R"({"topic":"tanda-putus"})"));
  auto committed = tx.commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error(), ApiError(ErrorKind::storage, std::string(kUnknownOutcomeText)));
  EXPECT_EQ(committed.error().cause.event, "database commit unanswered");
  // The server carries out the COMMIT once it reaches it, which may be after the answer.
  EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
    auto text = get_item_text(*pool, "meeting", "m1");
    return text && *text == R"({"topic":"tanda-putus"})";
  })) << "the committed write is not there";
}

TEST(WriteTx, ToleratedStatementKeepsTheTransactionUsable) {
  TestDb db;
  auto pool = db.connect();
  auto tx = begin_write(*pool).value();
  ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}"));
  EXPECT_FALSE(tx.run_tolerated("SELECT nope FROM nowhere"));
  ASSERT_TRUE(put_item_text(tx, "meeting", "m2", "{}"));
  ASSERT_TRUE(tx.commit());
  EXPECT_TRUE(get_item_text(*pool, "meeting", "m1"));
  EXPECT_TRUE(get_item_text(*pool, "meeting", "m2"));
}

TEST(WriteTx, SecondWriterWaitsUntilTheFirstEnds) {
  TestDb db;
  auto pool = db.connect();
  auto first = begin_write(*pool).value();
  ASSERT_TRUE(put_item_text(first, "meeting", "m1", "\"first\""));

  std::atomic<bool> second_began{false};
  auto second = std::async(std::launch::async, [&]() -> std::string {
    auto tx = begin_write(*pool);
    if (!tx) return "begin failed";
    second_began = true;
    auto seen = get_item_text(*tx, "meeting", "m1");
    if (!tx->commit()) return "commit failed";
    return seen ? *seen : "missing";
  });
  // However long we wait here, the second writer cannot get past its lock-row update.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(second_began.load());
  ASSERT_TRUE(first.commit());
  // It then sees everything the first one committed.
  EXPECT_EQ(second.get(), "\"first\"");
  EXPECT_EQ(lock_counter(*pool), 2);
}

// Read-modify-write of one item from many threads: any two writers running side by side would
// lose an increment. Serialised by the lock row, none is lost.
TEST(WriteTx, ConcurrentReadModifyWriteLosesNothing) {
  TestDb db;
  auto pool = db.connect();
  {
    auto tx = begin_write(*pool).value();
    ASSERT_TRUE(put_item_text(tx, "setting", "n", "0"));
    ASSERT_TRUE(tx.commit());
  }
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        auto tx = begin_write(*pool);
        if (!tx) {
          ++failures;
          continue;
        }
        auto n = get_item_text(*tx, "setting", "n");
        if (!n) {
          ++failures;
          continue;
        }
        const auto next = std::to_string(std::stoll(*n) + 1);
        if (!put_item_text(*tx, "setting", "n", next) || !tx->commit()) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(get_item_text(*pool, "setting", "n").value(), std::to_string(kThreads * kRounds));
  EXPECT_EQ(lock_counter(*pool), kThreads * kRounds + 1);
}

void wait_for_waiting_writers(Pool& pool, std::size_t n) {
  while (pool.write_gate().waiting() < n) std::this_thread::sleep_for(1ms);
}

// How long a writer of the program may wait in all for its turn and for locks, as the README
// gives it: ten seconds on SQLite (its busy timeout), five on PostgreSQL (its lock_timeout).
std::chrono::milliseconds bound_of(const TestDb& db) {
  return db.is_postgres() ? kLockWaitLimit : kSqliteBusyTimeout;
}

// Slow: a writer waits out the whole bound of its engine.
TEST(WriteTx, WriterWaitingForItsTurnPastTheBoundFails) {
  TestDb db;
  auto pool = db.connect();
  auto first = begin_write(*pool).value();
  const auto start = std::chrono::steady_clock::now();
  auto second = begin_write(*pool);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(),
            ApiError(ErrorKind::busy, "Penyimpanan sedang sibuk; coba kembali sebentar lagi"));
  EXPECT_EQ(second.error().status, 503);
  EXPECT_GE(waited, bound_of(db) - 1s);
  ASSERT_TRUE(first.commit());
  EXPECT_EQ(lock_counter(*pool), 1);
  // The failed writer's connection went back clean: writing works again.
  auto again = begin_write(*pool);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->commit());
  EXPECT_EQ(lock_counter(*pool), 2);
}

// Another connection to the file holds SQLite's write lock, as a sqlite3 shell in the middle of a
// transaction does: the program's writer gives up after the busy timeout with 503, its cause
// saying what held it as far as SQLite can tell, and writes again once the lock is let go.
TEST(WriteTx, SqliteWriterHeldUpByAnotherConnectionGivesUpAsBusy) {
  TestDb db;
  if (db.is_postgres()) GTEST_SKIP() << "SQLite's lock on the whole file";
  auto pool = db.connect();
  auto other = db.connect();
  auto hand = other->acquire().value();
  ASSERT_TRUE(hand->run("BEGIN IMMEDIATE", {}));
  auto held = begin_write(*pool);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(),
            ApiError(ErrorKind::busy, "Penyimpanan sedang sibuk; coba kembali sebentar lagi"));
  EXPECT_EQ(held.error().cause.event, "database lock wait");
  EXPECT_NE(held.error().cause.text.find("held by another connection to the database file"),
            std::string::npos)
      << held.error().cause.text;
  ASSERT_TRUE(hand->run("ROLLBACK", {}));
  auto again = begin_write(*pool);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->commit());
}

// Another session holds the lock every writer of the program needs first (on SQLite the file's,
// as a sqlite3 shell in the middle of a transaction does; on PostgreSQL the scheduler row's, as
// psql may): the writer that has the turn waits for it, and those queued behind it wait for
// their turn. Every one of them gives up within the bound from its own arrival, never a wait for
// the turn followed by a wait of its own as long, and nothing of theirs is written. Slow: each
// waits out its bound.
TEST(WriteTx, WritersQueuedBehindAHeldLockAnswerWithinTheBound) {
  TestDb db;
  auto pool = db.connect();
  auto other = db.connect();
  auto hand = other->acquire().value();
  if (db.is_postgres()) {
    ASSERT_TRUE(hand->run("BEGIN", {}));
    ASSERT_TRUE(hand->run("UPDATE scheduler_lock SET counter=counter WHERE id=1", {}));
  } else {
    ASSERT_TRUE(hand->run("BEGIN IMMEDIATE", {}));
  }
  struct Answer {
    std::optional<ApiError> error;
    std::chrono::steady_clock::duration waited{};
  };
  const auto writer = [&pool](std::string id) {
    return std::async(std::launch::async, [&pool, id]() {
      const auto start = std::chrono::steady_clock::now();
      Answer answer;
      auto tx = begin_write(*pool);
      if (!tx) {
        answer.error = tx.error();
      } else if (auto put = put_item_text(*tx, "meeting", id, "{}"); !put) {
        answer.error = put.error();
      } else if (auto committed = tx->commit(); !committed) {
        answer.error = committed.error();
      }
      answer.waited = std::chrono::steady_clock::now() - start;
      return answer;
    });
  };
  auto first = writer("first");
  std::this_thread::sleep_for(500ms);  // the first one has the turn and waits for the lock
  auto second = writer("second");
  wait_for_waiting_writers(*pool, 1);
  std::this_thread::sleep_for(1500ms);
  auto third = writer("third");
  wait_for_waiting_writers(*pool, 2);

  const auto bound = bound_of(db);
  for (auto* answer : {&first, &second, &third}) {
    const Answer a = answer->get();
    ASSERT_TRUE(a.error.has_value());
    EXPECT_EQ(*a.error,
              ApiError(ErrorKind::busy, "Penyimpanan sedang sibuk; coba kembali sebentar lagi"));
    EXPECT_EQ(a.error->cause.event, "database lock wait");
    // Each names the holder, also those left with less than a second for the lock itself.
    const std::string holder =
        db.is_postgres() ? "held by pid " : "held by another connection to the database file";
    EXPECT_NE(a.error->cause.text.find(holder), std::string::npos) << a.error->cause.text;
    // As long as the README says, with room for a slow machine, and not twice as long.
    EXPECT_GE(a.waited, bound - 1s);
    EXPECT_LE(a.waited, bound + 3s);
  }
  ASSERT_TRUE(hand->run("ROLLBACK", {}));
  EXPECT_EQ(lock_counter(*pool), 0);
  EXPECT_EQ(pool->run("SELECT COUNT(*) FROM items WHERE kind='meeting'")
                .value()
                .rows.at(0)
                .int64(0)
                .value(),
            0);
  auto again = begin_write(*pool);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->commit());
}

// On PostgreSQL a writer waits for the rows it changes, and the members of a group wait for its
// commit: a member whose work the group holds is not kept waiting past its bound by a later
// member that waits for a row another session holds. Here the first writer holds the turn for
// most of the others' bound; the one kept behind it is answered at once after it, and the one
// that meets the held row gives up within its own bound, alone.
TEST(WriteTx, MembersAreNotKeptPastTheirBoundByALaterMembersLockWait) {
  TestDb db;
  if (!db.is_postgres()) GTEST_SKIP() << "SQLite's writers hold the whole file: none waits later";
  auto pool = db.connect();
  {
    auto tx = begin_write(*pool).value();
    ASSERT_TRUE(put_item_text(tx, "meeting", "held", "\"before\""));
    ASSERT_TRUE(tx.commit());
  }
  auto other = db.connect();
  auto hand = other->acquire().value();
  ASSERT_TRUE(hand->run("BEGIN", {}));
  ASSERT_TRUE(hand->run("UPDATE items SET body=body WHERE kind='meeting' AND id='held'", {}));

  const auto bound = bound_of(db);
  const auto start = std::chrono::steady_clock::now();
  auto first = begin_write(*pool).value();
  const auto writer = [&pool](std::string id) {
    return std::async(
        std::launch::async, [&pool, id]() -> std::pair<bool, std::chrono::steady_clock::duration> {
          const auto arrived = std::chrono::steady_clock::now();
          auto tx = begin_write(*pool);
          const bool kept = tx && put_item_text(*tx, "meeting", id, "\"mine\"") && tx->commit();
          return {kept, std::chrono::steady_clock::now() - arrived};
        });
  };
  auto kept = writer("kept");
  wait_for_waiting_writers(*pool, 1);
  auto meets_the_row = writer("held");
  wait_for_waiting_writers(*pool, 2);
  std::this_thread::sleep_for(bound - 1s - (std::chrono::steady_clock::now() - start));
  ASSERT_TRUE(put_item_text(first, "meeting", "first", "\"mine\""));
  ASSERT_TRUE(first.commit());
  EXPECT_LE(std::chrono::steady_clock::now() - start, bound + 2s);
  const auto [kept_ok, kept_waited] = kept.get();
  EXPECT_TRUE(kept_ok);
  EXPECT_LE(kept_waited, bound + 2s);
  const auto [held_ok, held_waited] = meets_the_row.get();
  EXPECT_FALSE(held_ok);
  EXPECT_LE(held_waited, bound + 2s);

  ASSERT_TRUE(hand->run("ROLLBACK", {}));
  EXPECT_EQ(get_item_text(*pool, "meeting", "first").value(), "\"mine\"");
  EXPECT_EQ(get_item_text(*pool, "meeting", "kept").value(), "\"mine\"");
  EXPECT_EQ(get_item_text(*pool, "meeting", "held").value(), "\"before\"");
}

// The write-ahead log is copied back into the database by the writers themselves, once they
// have handed the turn on: however much they write, the log stays near the checkpoint mark
// (1,000 pages) instead of growing with everything ever written.
TEST(WriteTx, SqliteLogIsCopiedBackAsWritersGoOn) {
  TestDb db;
  if (db.is_postgres()) GTEST_SKIP() << "SQLite's write-ahead log";
  auto pool = db.connect();
  const std::string body(4000, 'x');
  constexpr int kWriters = 60;
  constexpr int kRows = 100;  // a page each: 6,000 pages (24 MB) in all
  for (int w = 0; w < kWriters; ++w) {
    auto tx = begin_write(*pool).value();
    for (int r = 0; r < kRows; ++r) {
      ASSERT_TRUE(tx.run("INSERT INTO items(kind,id,body) VALUES('k',$1,$2)",
                         {fmt::format("{:03}-{:03}", w, r), body}));
    }
    ASSERT_TRUE(tx.commit());
  }
  const auto log = db.dir() / "tavro.db-wal";
  ASSERT_TRUE(std::filesystem::exists(log));
  EXPECT_LT(std::filesystem::file_size(log), 8u << 20);
  auto count = pool->run("SELECT count(*) FROM items WHERE kind='k'").value();
  EXPECT_EQ(count.rows.at(0).int64(0).value(), kWriters * kRows);
}

// Writers queued behind an open transaction share its commit; each keeps its own outcome. The
// one that gives up, and on PostgreSQL the one whose statement failed, lose only their own work,
// and every commit that returns has its work in the database.
TEST(WriteTx, WritersInOneGroupKeepTheirOwnOutcomes) {
  TestDb db;
  auto pool = db.connect();
  const std::uint64_t commits_before = pool->write_gate().commits();
  auto first = begin_write(*pool).value();
  ASSERT_TRUE(put_item_text(first, "meeting", "first", "1"));

  auto kept = std::async(std::launch::async, [&] {
    auto tx = begin_write(*pool);
    return tx && put_item_text(*tx, "meeting", "kept", "2") && tx->commit();
  });
  wait_for_waiting_writers(*pool, 1);
  auto gave_up = std::async(std::launch::async, [&] {
    auto tx = begin_write(*pool);
    // It sees the work of the writers before it in its group, then drops its own.
    auto seen = tx ? get_item_text(*tx, "meeting", "kept") : Result<std::string>(tx.error());
    if (tx) (void)put_item_text(*tx, "meeting", "gave-up", "3");
    return seen ? *seen : std::string("missing");
  });
  wait_for_waiting_writers(*pool, 2);
  auto failed_statement = std::async(std::launch::async, [&]() -> std::optional<bool> {
    auto tx = begin_write(*pool);
    if (!tx || !put_item_text(*tx, "meeting", "after-failure", "4")) return std::nullopt;
    if (tx->run("INSERT INTO reservations(id,meeting_id,host_id,start_at,end_at) "
                "VALUES('r','m','h',5,5)")) {
      return std::nullopt;
    }
    return tx->commit().has_value();
  });
  wait_for_waiting_writers(*pool, 3);
  auto last = std::async(std::launch::async, [&] {
    auto tx = begin_write(*pool);
    return tx && put_item_text(*tx, "meeting", "last", "5") && tx->commit();
  });
  wait_for_waiting_writers(*pool, 4);

  ASSERT_TRUE(first.commit());
  EXPECT_TRUE(kept.get());
  EXPECT_EQ(gave_up.get(), "2");
  const auto after_failure = failed_statement.get();
  ASSERT_TRUE(after_failure.has_value());
  EXPECT_TRUE(last.get());
  EXPECT_EQ(pool->write_gate().commits() - commits_before, 1u);

  EXPECT_EQ(get_item_text(*pool, "meeting", "first").value(), "1");
  EXPECT_EQ(get_item_text(*pool, "meeting", "kept").value(), "2");
  EXPECT_EQ(get_item_text(*pool, "meeting", "gave-up").error().status, 404);
  EXPECT_EQ(get_item_text(*pool, "meeting", "last").value(), "5");
  if (pool->engine() == Engine::postgres) {
    // The failed statement aborted this writer's work: its commit fails, the others' stays.
    EXPECT_FALSE(*after_failure);
    EXPECT_EQ(get_item_text(*pool, "meeting", "after-failure").error().status, 404);
    EXPECT_EQ(lock_counter(*pool), 3);
  } else {
    // SQLite undoes the failed statement alone.
    EXPECT_TRUE(*after_failure);
    EXPECT_EQ(get_item_text(*pool, "meeting", "after-failure").value(), "4");
    EXPECT_EQ(lock_counter(*pool), 4);
  }
}

// A read sent ahead answers as the read would where the caller makes it: a write in between
// shows, another read in between does not disturb it, and nothing is mixed up between reads.
TEST(WriteTx, ReadsAheadAnswerAsTheReadMadeWhereItIsAsked) {
  struct Case {
    const char* name;
    std::function<void(WriteTx&)> between;
    std::string m1;  // the body then read, or "missing"
  };
  const Case cases[] = {
      {"nothing in between", [](WriteTx&) {}, "\"stored\""},
      {"a write sent ahead",
       [](WriteTx& tx) { ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "\"new\"")); }, "\"new\""},
      {"a write run at once",
       [](WriteTx& tx) {
         ASSERT_TRUE(tx.run("UPDATE items SET body='\"run\"' WHERE kind='meeting' AND id='m1'"));
       },
       "\"run\""},
      {"a removal", [](WriteTx& tx) { ASSERT_TRUE(delete_item(tx, "meeting", "m1")); }, "missing"},
      {"other reads",
       [](WriteTx& tx) {
         EXPECT_EQ(get_item_text(tx, "meeting", "m2").value(), "\"other\"");
         EXPECT_EQ(get_item_text(tx, "host", "m1").error().status, 404);
       },
       "\"stored\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDb db;
    auto pool = db.connect();
    {
      auto tx = begin_write(*pool).value();
      ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "\"stored\""));
      ASSERT_TRUE(put_item_text(tx, "meeting", "m2", "\"other\""));
      ASSERT_TRUE(tx.commit());
    }
    auto tx = begin_write(*pool, [](WriteTx& ahead) {
                read_item_ahead(ahead, "meeting", "m1");
                read_item_ahead(ahead, "meeting", "m2");
              }).value();
    c.between(tx);
    auto m1 = get_item_text(tx, "meeting", "m1");
    EXPECT_EQ(m1 ? *m1 : "missing", c.m1);
    // Asked again, it is read again.
    auto again = get_item_text(tx, "meeting", "m1");
    EXPECT_EQ(again ? *again : "missing", c.m1);
    EXPECT_EQ(get_item_text(tx, "meeting", "m2").value(), "\"other\"");
    ASSERT_TRUE(tx.commit());
    EXPECT_EQ(lock_counter(*pool), 2);
  }
}

// A failure among statements sent ahead, a read ahead behind it included, fails the operation
// that asks next and is never committed as success.
TEST(WriteTx, FailureBeforeAReadAheadFailsTheReadAndTheCommit) {
  TestDb db;
  auto pool = db.connect();
  auto tx = begin_write(*pool).value();
  ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}"));
  const auto bad = tx.run_later(
      "INSERT INTO reservations(id,meeting_id,host_id,start_at,end_at) VALUES('r','m','h',5,5)");
  read_item_ahead(tx, "meeting", "m1");
  auto read = get_item_text(tx, "meeting", "m1");
  if (pool->engine() == Engine::postgres) {
    // Sent ahead: the failure comes with the read, and the transaction is lost.
    EXPECT_TRUE(bad);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().status, 500);
    EXPECT_FALSE(tx.commit());
    EXPECT_EQ(get_item_text(*pool, "meeting", "m1").error().status, 404);
  } else {
    EXPECT_FALSE(bad);
    EXPECT_TRUE(read);
    EXPECT_TRUE(tx.commit());
  }
}

// A read ahead that fails on its own fails where it is asked, not before.
TEST(WriteTx, FailingReadAheadFailsWhereItIsAsked) {
  TestDb db;
  auto pool = db.connect();
  auto tx =
      begin_write(*pool, [](WriteTx& ahead) { ahead.read_ahead("SELECT nope FROM nowhere"); });
  ASSERT_TRUE(tx) << "the start of the transaction does not carry the read's failure";
  EXPECT_FALSE(tx->run("SELECT nope FROM nowhere"));
  EXPECT_EQ(tx->commit().has_value(), pool->engine() == Engine::sqlite);
}

TEST(WriteTx, TwoPoolsOnOneDatabaseAreSerialisedToo) {
  TestDb db;
  auto a = db.connect();
  auto b = db.connect();
  auto first = begin_write(*a).value();
  std::atomic<bool> began{false};
  auto second = std::async(std::launch::async, [&] {
    auto tx = begin_write(*b);
    began = true;
    return tx && tx->commit();
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(began.load());
  ASSERT_TRUE(first.commit());
  EXPECT_TRUE(second.get());
  EXPECT_EQ(lock_counter(*a), 2);
}

ItemChangeMark mark_of(Pool& pool) { return item_change_mark(pool).value(); }

// Whether the change table names items changed since `mark`.
bool recorded_since(Pool& pool, const ItemChangeMark& mark) {
  auto since = item_changes_since(pool, mark, 1000).value();
  return !since || !since->items.empty();
}

// One kind of transaction per case, run between two readings of the change table: it names
// changes exactly when items changed, while the lock counter keeps counting every committed
// transaction.
struct VersionCase {
  const char* name;
  void (*run)(Pool& pool, const TestDb& db);
  bool moves;
  std::int64_t counter_step;
};

const VersionCase kVersionCases[] = {
    {"ReadOnlyCommit",
     [](Pool& pool, const TestDb&) {
       auto tx = begin_write(pool).value();
       ASSERT_TRUE(get_item_text(tx, "meeting", "m0"));
       ASSERT_TRUE(tx.commit());
     },
     false, 1},
    {"WriteCommit",
     [](Pool& pool, const TestDb&) {
       auto tx = begin_write(pool).value();
       ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}"));
       ASSERT_TRUE(tx.commit());
     },
     true, 1},
    {"OtherTablesOnly",
     [](Pool& pool, const TestDb&) {
       auto tx = begin_write(pool).value();
       ASSERT_TRUE(tx.run("DELETE FROM reservations WHERE id='none'"));
       ASSERT_TRUE(tx.commit());
     },
     false, 1},
    {"DroppedWrite",
     [](Pool& pool, const TestDb&) {
       auto tx = begin_write(pool).value();
       ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}"));
     },
     false, 0},
    {"FailedQueryToleratedThenCommitted",
     [](Pool& pool, const TestDb&) {
       auto tx = begin_write(pool).value();
       ASSERT_FALSE(tx.run_tolerated("SELECT nope FROM nowhere"));
       ASSERT_TRUE(tx.commit());
     },
     false, 1},
    {"WriteOfAnotherProgram",
     [](Pool&, const TestDb& db) {
       auto other = db.connect();
       auto tx = begin_write(*other).value();
       ASSERT_TRUE(put_item_text(tx, "meeting", "m1", "{}"));
       ASSERT_TRUE(tx.commit());
     },
     true, 1},
};

class ItemChangeAndLockCounter : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ItemChangeAndLockCounter, MoveOnAsTheTransactionsWrite) {
  TestDb db;
  auto pool = db.connect();
  {
    auto tx = begin_write(*pool).value();
    ASSERT_TRUE(put_item_text(tx, "meeting", "m0", "{}"));
    ASSERT_TRUE(tx.commit());
  }
  const auto mark = mark_of(*pool);
  const auto counter = lock_counter(*pool);
  GetParam().run(*pool, db);
  EXPECT_EQ(recorded_since(*pool, mark), GetParam().moves);
  EXPECT_EQ(lock_counter(*pool), counter + GetParam().counter_step);
}

INSTANTIATE_TEST_SUITE_P(WriteTx, ItemChangeAndLockCounter, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Transactions that only read, committed in one group with the first writer, change no item; one
// writer in the group does, and the group's commit tells it.
TEST(WriteTx, ItemChangesOfGroupsFollowTheirWriters) {
  TestDb db;
  auto pool = db.connect();
  for (const bool one_writes : {false, true}) {
    SCOPED_TRACE(one_writes ? "one member writes" : "no member writes");
    const auto mark = mark_of(*pool);
    const std::uint64_t told = pool->write_gate().changes_told();
    const std::uint64_t commits_before = pool->write_gate().commits();
    auto first = begin_write(*pool).value();
    ASSERT_TRUE(first.run("SELECT COUNT(*) FROM items"));
    std::vector<std::future<bool>> members;
    for (std::size_t i = 0; i < 3; ++i) {
      const bool writes = one_writes && i == 1;
      members.push_back(std::async(std::launch::async, [&pool, writes] {
        auto tx = begin_write(*pool);
        if (!tx) return false;
        if (writes && !put_item_text(*tx, "meeting", "m1", "{}")) return false;
        if (!writes && !tx->run("SELECT COUNT(*) FROM items")) return false;
        return tx->commit().has_value();
      }));
      wait_for_waiting_writers(*pool, i + 1);
    }
    ASSERT_TRUE(first.commit());
    for (auto& m : members) EXPECT_TRUE(m.get());
    EXPECT_EQ(pool->write_gate().commits() - commits_before, 1u);
    EXPECT_EQ(recorded_since(*pool, mark), one_writes);
    const std::vector<ItemKey> written =
        one_writes ? std::vector<ItemKey>{{"meeting", "m1"}} : std::vector<ItemKey>{};
    EXPECT_EQ(pool->write_gate().changes_since(told, pool->write_gate().changes_told()), written);
  }
}

}  // namespace
}  // namespace tavro::test
