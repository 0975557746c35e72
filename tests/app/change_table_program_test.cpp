// The change table under what an office's staff do to it from outside while the real program
// serves: statistics that say it is empty while a script writes thousands of rows, a psql session
// left open after deleting a change, and the program stopped while one of its statements runs
// long.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app_test_util.hpp"
#include "outside_writers.hpp"
#include "store/item_changes.hpp"
#include "store/postgres_connection.hpp"

namespace tavro::test {
namespace {

class ChangeTableProgram : public OutsideWriters {
 protected:
  // Changes of `rows` items of a kind the board does not show: each added, then removed.
  void write_and_remove(std::int64_t rows) {
    by_hand(
        fmt::format("INSERT INTO items(kind,id,body) SELECT 'catatan-luar','c'||g,'{{}}' FROM "
                    "generate_series(1,{}) g",
                    rows));
    by_hand("DELETE FROM items WHERE kind='catatan-luar'");
  }

  // What the statements on the change table read and wrote since the last reset, in blocks:
  // the work they did, whatever the time it took on this machine.
  std::int64_t change_table_blocks() {
    return count(
        "SELECT coalesce(sum(shared_blks_hit+shared_blks_read+local_blks_hit+local_blks_read),0)"
        "::bigint FROM pg_stat_statements WHERE query LIKE '%item_changes%' AND dbid=(SELECT oid "
        "FROM pg_database WHERE datname=current_database())");
  }
  void reset_statement_counts() { by_hand("SELECT pg_stat_statements_reset()"); }

  std::int64_t change_rows() { return count("SELECT count(*) FROM item_changes"); }

  // Whole reads of the board so far: the reading that marks one, which a reading of changes
  // never runs.
  std::int64_t whole_reads() {
    return count(
        "SELECT coalesce(sum(calls),0)::bigint FROM pg_stat_statements WHERE query LIKE "
        "'%AS now LEFT JOIN item_changes_pruned%' AND query NOT LIKE '%LATERAL%' AND "
        "query NOT LIKE '%pg_stat_statements%' AND dbid=(SELECT oid FROM pg_database WHERE "
        "datname=current_database())");
  }

  // Whether the worker has confirmed the meeting, as stored; read beside the program, so that
  // the answer does not wait on the program's board.
  bool confirmed_within(const std::string& meeting, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto rows = state_.pool->run("SELECT body FROM items WHERE kind='meeting' AND id=$1",
                                   {std::string_view(meeting)});
      if (rows && !rows->rows.empty() &&
          nlohmann::json::parse(rows->rows.front().text(0).value()).value("status", "") ==
              "confirmed") {
        return true;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(50ms);
    }
  }

  // Waits, without a poll, until the worker has trimmed the change table to its window.
  bool trimmed_within(std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (change_rows() > kItemChangesKept) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }
};

// Work done per change a clean-up or trim removes, in blocks read or written: each statement
// reads the table once or twice and writes each row it removes. A plan that reads the table once
// for each row does thousands per change.
constexpr std::int64_t kBlocksPerChange = 12;

// The table's statistics say it is empty (as they do once the reader has emptied it and it was
// analyzed), and a script then adds and removes thousands of rows: the poll after it cleans up
// at the cost of the rows it removes, and so does the worker's trim after 50,000 changes that
// nobody read, which holds up no booking.
TEST_P(ChangeTableProgram, CleanUpAndTrimCostWhatTheirRowsCostWhateverTheStatisticsSay) {
  if (!psql()) GTEST_SKIP() << "SQLite's change table is kept by its own trigger";
  by_hand("CREATE EXTENSION IF NOT EXISTS pg_stat_statements");
  // Statistics that stay as they were analyzed, for the test's sake.
  by_hand("ALTER TABLE item_changes SET (autovacuum_enabled=false)");
  const std::string first = book("Rapat anggaran", 3, "statistik-0001");
  ASSERT_FALSE(first.empty());
  settle(first);
  std::string topic = "Rapat anggaran";
  for (int round = 0; round < 30; ++round) {
    const std::string next = "Judul " + std::to_string(round);
    retitle_by_hand(first, topic, next);
    topic = next;
    ASSERT_TRUE(titled(poll(), first, topic));
  }
  ASSERT_EQ(change_rows(), 0);
  by_hand("ANALYZE item_changes");
  ASSERT_EQ(count("SELECT count(*) FROM pg_class WHERE relname='item_changes' AND relpages>0 "
                  "AND reltuples=0"),
            1)
      << "the statistics do not say that the table is empty";

  for (const std::int64_t rows : {4100, 8200}) {
    SCOPED_TRACE(fmt::format("{} changes", 2 * rows));
    write_and_remove(rows);
    reset_statement_counts();
    ASSERT_TRUE(poll().is_object());
    EXPECT_LE(change_table_blocks(), kBlocksPerChange * 2 * rows);
    EXPECT_EQ(change_rows(), 0);
  }

  // 50,000 changes and no poll: the worker's pass trims them to the window.
  reset_statement_counts();
  write_and_remove(25'000);
  EXPECT_TRUE(trimmed_within(30s)) << change_rows() << " changes left";
  EXPECT_LE(change_table_blocks(), kBlocksPerChange * 50'000);
  const std::string second = book("Rapat evaluasi", 4, "statistik-0002");
  ASSERT_FALSE(second.empty());
  settle(second);
}

// A psql session deletes a change nobody has read yet and leaves its transaction open, so that it
// holds the change table's note, and later a transaction prepared for two-phase commit does the
// same: the worker's passes skip the trim instead of waiting for the holder, bookings are
// confirmed as ever, and each hold is logged once, naming the holder. Once the holder is gone,
// the table goes back to its window.
TEST_P(ChangeTableProgram, AHeldNoteHoldsUpNoPassAndIsLoggedOnce) {
  if (!psql()) GTEST_SKIP() << "SQLite's change table has no note";
  const std::string first = book("Rapat anggaran", 3, "catatan-0001");
  ASSERT_FALSE(first.empty());
  settle(first);
  constexpr std::string_view kWaits = "item change trim waits";
  constexpr std::string_view kFailed = "item change trim failed";
  constexpr std::string_view kGoesOn = "item change trim goes on";

  // The hand deletes a change nobody has read, which notes the drop; then more changes come
  // than the window holds.
  by_hand("INSERT INTO items(kind,id,body) VALUES('catatan-luar','c0','{}')");
  HandSession session = hand_session();
  ASSERT_TRUE(session.conn);
  DbConnection& hand = *session.conn;
  const std::int64_t pid = session.pid;
  ASSERT_TRUE(hand.run("BEGIN", {}));
  ASSERT_TRUE(
      hand.run("DELETE FROM item_changes WHERE seq=(SELECT max(seq) FROM item_changes)", {}));
  by_hand(
      "INSERT INTO items(kind,id,body) SELECT 'catatan-luar','c'||g,'{}' FROM "
      "generate_series(1,34000) g");
  ASSERT_TRUE(logged_within(kWaits, 20s)) << program_->out();
  EXPECT_NE(log_line(kWaits).find(fmt::format("pid {} (psql-tangan", pid)), std::string::npos)
      << log_line(kWaits);

  const std::string second = book("Rapat evaluasi", 4, "catatan-0002");
  ASSERT_FALSE(second.empty());
  settle(second);
  EXPECT_EQ(log_lines(kWaits), 1u) << program_->out();
  EXPECT_EQ(log_lines(kFailed), 0u) << program_->out();
  EXPECT_GT(change_rows(), kItemChangesKept);

  ASSERT_TRUE(hand.run("ROLLBACK", {}));
  EXPECT_TRUE(trimmed_within(20s)) << change_rows() << " changes left";
  EXPECT_TRUE(logged_within(kGoesOn, 10s)) << program_->out();

  // A prepared transaction, which no session holds.
  by_hand("INSERT INTO items(kind,id,body) VALUES('catatan-luar2','d0','{}')");
  by_hand(
      "BEGIN; DELETE FROM item_changes WHERE seq=(SELECT max(seq) FROM item_changes); PREPARE "
      "TRANSACTION 'hapus-catatan'");
  by_hand(
      "INSERT INTO items(kind,id,body) SELECT 'catatan-luar2','d'||g,'{}' FROM "
      "generate_series(1,2000) g");
  ASSERT_TRUE(logged_within(kWaits, 20s, 2)) << program_->out();
  const std::string third = book("Rapat penutupan", 5, "catatan-0003");
  ASSERT_FALSE(third.empty());
  settle(third);
  EXPECT_EQ(log_lines(kWaits), 2u) << program_->out();
  EXPECT_NE(program_->out().find("prepared transaction 'hapus-catatan' (user postgres"),
            std::string::npos)
      << program_->out();
  EXPECT_EQ(log_lines(kFailed), 0u) << program_->out();
  by_hand("ROLLBACK PREPARED 'hapus-catatan'");
  EXPECT_TRUE(trimmed_within(20s)) << change_rows() << " changes left";
}

// A hand removes the change table's note (a DELETE of it, or a TRUNCATE of both tables): the next
// poll reads the board whole and makes the note again, and the polls after it read changes
// alone, as they did before, while showing every change the hand makes.
TEST_P(ChangeTableProgram, ANoteRemovedByHandCostsOneWholeRead) {
  if (!psql()) GTEST_SKIP() << "SQLite's change table has no note";
  by_hand("CREATE EXTENSION IF NOT EXISTS pg_stat_statements");
  const std::string meeting = book("Rapat anggaran", 3, "catatan-0001");
  ASSERT_FALSE(meeting.empty());
  settle(meeting);
  std::string topic = "Rapat anggaran";
  for (const char* removal :
       {"DELETE FROM item_changes_pruned", "TRUNCATE item_changes, item_changes_pruned"}) {
    SCOPED_TRACE(removal);
    ASSERT_TRUE(poll().is_object());
    reset_statement_counts();
    by_hand(removal);
    for (int round = 0; round < 6; ++round) {
      const std::string next = fmt::format("Judul {} {}", removal[0], round);
      retitle_by_hand(meeting, topic, next);
      topic = next;
      EXPECT_TRUE(titled(poll(), meeting, topic)) << "round " << round;
      EXPECT_EQ(count("SELECT count(*) FROM item_changes_pruned"), 1) << "round " << round;
    }
    // One whole read, whose reading is taken again once the note is made: two. None would
    // mean that the note's removal went unseen, or that this count no longer finds the read.
    EXPECT_GE(whole_reads(), 1);
    EXPECT_LE(whole_reads(), 2);
  }
}

// A database tool left in manual-commit mode holds a lock on the change table (an open
// TRUNCATE) or on its note (LOCK TABLE): each poll reads the board whole after the upkeep's
// short wait and answers as ever, each booking is confirmed as ever, the worker's trim skips its
// passes and says so once, naming the tool's session, and goes on once the lock is gone.
TEST_P(ChangeTableProgram, AHandsOpenLockOnTheChangeTableHoldsUpNeitherBoardNorWorker) {
  if (!psql()) GTEST_SKIP() << "SQLite's change table is kept by its own trigger";
  constexpr std::string_view kWaits = "item change trim waits";
  constexpr std::string_view kFailed = "item change trim failed";
  constexpr std::string_view kGoesOn = "item change trim goes on";
  struct Case {
    const char* lock;
    // More changes than the window holds, made by another session while the lock is held, so
    // that the trim has work that needs the note.
    bool fill_first;
  };
  const Case cases[] = {{"TRUNCATE item_changes", false},
                        {"LOCK TABLE item_changes_pruned IN ACCESS EXCLUSIVE MODE", true}};
  int booking = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lock);
    const std::size_t waits = log_lines(kWaits);
    const std::size_t goes_on = log_lines(kGoesOn);
    HandSession session = hand_session();
    ASSERT_TRUE(session.conn);
    DbConnection& hand = *session.conn;
    const std::int64_t pid = session.pid;
    ASSERT_TRUE(hand.run("BEGIN", {}));
    ASSERT_TRUE(hand.run(c.lock, {}));
    if (c.fill_first) {
      by_hand(
          "INSERT INTO items(kind,id,body) SELECT 'catatan-luar','c'||g,'{}' FROM "
          "generate_series(1,34000) g");
    }
    for (int round = 0; round < 3; ++round) {
      const auto asked = std::chrono::steady_clock::now();
      auto answer = http_request(program_->port(), "GET", "/api/bootstrap", {{"Cookie", cookie_}});
      EXPECT_EQ(answer.status, 200) << answer.body;
      EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s) << "round " << round;
      const std::string meeting = book(fmt::format("Rapat terkunci {}", booking), 3 + booking % 20,
                                       fmt::format("kunci-{:04}", booking));
      ++booking;
      ASSERT_FALSE(meeting.empty());
      EXPECT_TRUE(confirmed_within(meeting, 3s)) << "round " << round;
    }
    EXPECT_TRUE(logged_within(kWaits, 10s, waits + 1)) << program_->out();
    EXPECT_EQ(log_lines(kWaits), waits + 1) << program_->out();
    EXPECT_NE(program_->out().rfind(fmt::format("pid {} (psql-tangan", pid)), std::string::npos)
        << program_->out();
    EXPECT_EQ(log_lines(kFailed), 0u) << program_->out();
    ASSERT_TRUE(hand.run("ROLLBACK", {}));
    EXPECT_TRUE(logged_within(kGoesOn, 10s, goes_on + 1)) << program_->out();
    EXPECT_TRUE(trimmed_within(20s)) << change_rows() << " changes left";
  }
}

// The program stopped (Ctrl+C) while one of its statements runs long, as behind a slow trigger a
// hand added: the statement is cancelled, the program ends within ten seconds, the booking it
// was writing is answered that the service is stopping and is not kept, and no session of it
// goes on on the server. On PostgreSQL the session of a program killed outright ends its
// statement too.
TEST_P(ChangeTableProgram, AStopEndsTheProgramWhileAStatementRunsLong) {
  if (psql()) {
    by_hand(
        "CREATE FUNCTION lambat() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
        "PERFORM pg_sleep(600); RETURN NEW; END $f$");
    by_hand(
        "CREATE TRIGGER lambat BEFORE INSERT ON items FOR EACH ROW WHEN (NEW.kind='meeting') "
        "EXECUTE FUNCTION lambat()");
  } else {
    by_hand(
        "CREATE TABLE lambat(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
        "WHERE i<200000) INSERT INTO lambat SELECT i FROM n; CREATE TRIGGER lambat BEFORE INSERT "
        "ON items WHEN NEW.kind='meeting' BEGIN SELECT count(*) FROM lambat a, lambat b; END;");
  }
  const auto sleeping = [&] {
    return count("SELECT count(*) FROM pg_stat_activity WHERE wait_event='PgSleep'");
  };
  // SQLite: the program's write holds the file's write lock, which it takes before the meeting's
  // row and lets go of only when the write ends: the slow statement runs.
  const auto writing = [&] {
    const ProgramRun run =
        run_program("sqlite3", {(data_.path() / "tavro.db").string(), "BEGIN IMMEDIATE; ROLLBACK;"},
                    program_->work_dir());
    return run.exit_code != 0;
  };
  // A booking in flight, answered or cut off when the program ends; and once its statement
  // runs.
  const auto book_slowly = [&](const std::string& key, ClientResponse& answer) {
    std::thread booking([this, key, &answer] {
      try {
        answer = http_request(program_->port(), "POST", "/api/meetings",
                              {{"Content-Type", "application/json"}, {"Cookie", cookie_}},
                              practice_booking_body("Rapat lambat", 3, key).dump());
      } catch (const std::exception&) {
        answer.status = 0;
      }
    });
    if (psql()) {
      for (int i = 0; i < 100 && sleeping() == 0; ++i) std::this_thread::sleep_for(100ms);
      EXPECT_EQ(sleeping(), 1);
    } else {
      for (int i = 0; i < 100 && !writing(); ++i) std::this_thread::sleep_for(100ms);
      EXPECT_TRUE(writing());
    }
    return booking;
  };

  ClientResponse answer;
  std::thread booking = book_slowly("lambat-0001", answer);
  stop_within(10s);
  booking.join();
  EXPECT_EQ(answer.status, 503) << answer.body;
  EXPECT_NE(answer.body.find("Layanan sedang dihentikan"), std::string::npos) << answer.body;
  EXPECT_EQ(count("SELECT count(*) FROM items WHERE kind='meeting' AND body LIKE '%Rapat lambat%'"),
            0);
  if (!psql()) return;
  EXPECT_EQ(sleeping(), 0);

  restart();
  ClientResponse cut_off;
  booking = book_slowly("lambat-0002", cut_off);
  ::kill(program_->pid(), SIGKILL);
  program_->wait();
  booking.join();
  for (int i = 0; i < 100 && sleeping() > 0; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sleeping(), 0) << "the killed program's statement goes on";
}

INSTANTIATE_TEST_SUITE_P(Program, ChangeTableProgram,
                         ::testing::Values(Shell::sqlite3, Shell::psql), [](const auto& info) {
                           return std::string(info.param == Shell::psql ? "Psql" : "Sqlite3");
                         });

}  // namespace
}  // namespace tavro::test
