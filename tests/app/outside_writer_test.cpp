// Rows of the stored items changed by hand while the real program serves, with the database's
// own shell (sqlite3 on the program's file, psql on a PostgreSQL server of the test's own), as an
// office mends a row, imports with a script or has a database administrator work in psql: the
// staff document's next poll shows each change, and equals the document read whole from the
// store, also when the hand comes between two writes of the program's own.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app_test_util.hpp"
#include "outside_writers.hpp"
#include "records/attendance.hpp"
#include "records/json.hpp"
#include "state/app_state.hpp"
#include "store/item_changes.hpp"
#include "store/pool.hpp"
#include "store/postgres_connection.hpp"
#include "support/pg_cluster.hpp"
#include "support/program_runner.hpp"

namespace tavro::test {
namespace {

TEST_P(OutsideWriters, EveryChangeByHandReachesTheNextPoll) {
  const std::string first = book("Rapat anggaran", 3, "tangan-luar-0001");
  ASSERT_FALSE(first.empty());
  settle(first);
  nlohmann::json doc = poll();
  ASSERT_TRUE(find(doc, "meetings", "id", first));
  ASSERT_FALSE(doc["requests"].empty()) << "the practice data holds requests";
  const std::string request = doc["requests"][0]["id"];

  retitle_by_hand(first, "Rapat anggaran", "X");
  expect_next_poll("a meeting's topic",
                   [&](const nlohmann::json& d) { return titled(d, first, "X"); });

  by_hand("INSERT INTO items(kind,id,body) SELECT 'request','r-dari-luar',replace(body,'\"id\":\"" +
          request + "\"','\"id\":\"r-dari-luar\"') FROM items WHERE kind='request' AND id='" +
          request + "'");
  expect_next_poll("a request copied in", [&](const nlohmann::json& d) {
    return find(d, "requests", "id", "r-dari-luar");
  });

  by_hand("DELETE FROM items WHERE kind='request' AND id='" + request + "'");
  expect_next_poll("a request removed",
                   [&](const nlohmann::json& d) { return !find(d, "requests", "id", request); });

  Attendance attendance;
  attendance.meeting_id = first;
  attendance.status = AttendanceStatus::ready;
  attendance.unique = 7;
  attendance.total_minutes = 315;
  by_hand("INSERT INTO items(kind,id,body) VALUES('attendance','" + first + "','" +
          write_text(attendance) + "')");
  expect_next_poll("an attendance row added", [&](const nlohmann::json& d) {
    auto a = find(d, "attendance", "meeting_id", first);
    return a && (*a)["unique"] == 7;
  });

  // Between two writes of the program's own.
  const std::string second = book("Rapat evaluasi", 4, "tangan-luar-0002");
  settle(second);
  by_hand("DELETE FROM items WHERE kind='attendance' AND id='" + first + "'");
  retitle_by_hand(first, "X", "Y");
  const std::string third = book("Rapat penutupan", 5, "tangan-luar-0003");
  expect_next_poll("between two bookings of the program", [&](const nlohmann::json& d) {
    return titled(d, first, "Y") && !find(d, "attendance", "meeting_id", first) &&
           find(d, "meetings", "id", third);
  });

  by_hand("DELETE FROM items WHERE kind='meeting' AND id='" + second + "'");
  expect_next_poll("a meeting removed",
                   [&](const nlohmann::json& d) { return !find(d, "meetings", "id", second); });

  if (GetParam() == Shell::psql) {
    // A role with rights on the items alone: its write goes through, and is seen.
    by_hand("CREATE ROLE tangan LOGIN; GRANT SELECT,INSERT,UPDATE,DELETE ON items TO tangan");
    retitle_by_hand(first, "Y", "Z", "tangan");
    expect_next_poll("a role with rights on the items alone",
                     [&](const nlohmann::json& d) { return titled(d, first, "Z"); });
  }
}

// A hand's change, and then the change table emptied or cut by a hand before the next poll (as
// one clearing what looks like a log): the next poll shows the change all the same.
TEST_P(OutsideWriters, AChangeReachesTheNextPollThoughTheChangeTableWasEmptied) {
  const std::string first = book("Rapat anggaran", 3, "dikosongkan-0001");
  ASSERT_FALSE(first.empty());
  settle(first);
  const bool psql = GetParam() == Shell::psql;
  struct Drop {
    const char* what;
    const char* sql;
    bool psql_only;
  };
  const Drop drops[] = {
      {"emptied", "DELETE FROM item_changes", false},
      {"the meetings' changes deleted", "DELETE FROM item_changes WHERE kind='meeting'", true},
      {"truncated", "TRUNCATE item_changes", true},
  };
  std::string topic = "Rapat anggaran";
  int n = 0;
  for (const Drop& drop : drops) {
    if (drop.psql_only && !psql) continue;
    for (const bool together : {false, true}) {
      const std::string next = "Judul " + std::to_string(++n);
      const std::string retitle = "UPDATE items SET body=replace(body,'\"topic\":\"" + topic +
                                  "\"','\"topic\":\"" + next +
                                  "\"') WHERE kind='meeting' AND id='" + first + "'";
      if (together) {
        // In the same transaction as the change.
        by_hand(psql ? "BEGIN; " + retitle + "; " + drop.sql + "; COMMIT"
                     : "BEGIN; " + retitle + "; " + drop.sql + "; COMMIT;");
      } else {
        by_hand(retitle);
        by_hand(drop.sql);
      }
      topic = next;
      expect_next_poll(drop.what, [&](const nlohmann::json& d) { return titled(d, first, next); });
    }
  }
}

// Nobody polls while a script writes row after row: the change table stays within its window
// all the same, and the poll that comes at last shows the data as a whole read does.
TEST_P(OutsideWriters, TheChangeTableStaysBoundedWithNoPoll) {
  const std::string first = book("Rapat anggaran", 3, "tanpa-tab-0001");
  ASSERT_FALSE(first.empty());
  settle(first);
  constexpr std::int64_t kRows = kItemChangesKept + 8000;
  by_hand(
      fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<{}) "
                  "INSERT INTO items(kind,id,body) SELECT 'catatan-luar','c' || i,'{{}}' FROM n",
                  kRows));
  // SQLite's trigger drops the old ones each 1,024th change; PostgreSQL's are trimmed by the
  // worker's pass.
  const std::int64_t bound = GetParam() == Shell::psql ? kItemChangesKept : kItemChangesKept + 1024;
  std::int64_t rows = 0;
  for (int i = 0; i < 300; ++i) {
    rows = count("SELECT count(*) FROM item_changes");
    if (rows <= bound) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_LE(rows, bound);
  retitle_by_hand(first, "Rapat anggaran", "X");
  expect_next_poll("a change after many",
                   [&](const nlohmann::json& d) { return titled(d, first, "X"); });
}

// The program's own writes reach the board whatever a hand does to the triggers that record
// everyone else's: dropped or disabled while it serves, its next booking still shows at once.
// The next start makes them again as they were, the day table of the reservations filled afresh
// for the rows written meanwhile, and a change table of the program before (whose triggers made
// every statement on the items wait for a lock) is brought up to date.
TEST_P(OutsideWriters, TriggersDroppedOrDisabledWhileServingAreRepairedByTheStart) {
  const std::string first = book("Rapat anggaran", 3, "pemicu-0001");
  ASSERT_FALSE(first.empty());
  settle(first);
  const bool psql = GetParam() == Shell::psql;
  if (psql) {
    by_hand("DROP TRIGGER item_changes_row ON items");
    by_hand("ALTER TABLE reservations DISABLE TRIGGER reservation_days_change");
    by_hand("DROP TRIGGER item_changes_dropped ON item_changes");
    by_hand("ALTER TABLE item_changes DISABLE TRIGGER item_changes_emptied");
    // As the program before this one made it.
    by_hand(
        "CREATE FUNCTION tavro_item_changes_order() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
        "LOCK TABLE item_changes IN SHARE ROW EXCLUSIVE MODE; RETURN NULL; END $f$");
    by_hand(
        "CREATE TRIGGER item_changes_order BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON items "
        "FOR EACH STATEMENT EXECUTE FUNCTION tavro_item_changes_order()");
    by_hand("ALTER TABLE items DISABLE TRIGGER item_changes_order");
  } else {
    for (const char* name : {"item_changes_insert", "item_changes_update", "item_changes_delete",
                             "reservation_days_insert"}) {
      by_hand(std::string("DROP TRIGGER ") + name);
    }
  }
  const std::string second = book("Rapat evaluasi", 4, "pemicu-0002");
  expect_next_poll("the program's own booking without the triggers",
                   [&](const nlohmann::json& d) { return find(d, "meetings", "id", second); });
  settle(second);

  restart();
  if (psql) {
    EXPECT_EQ(count("SELECT count(*) FROM pg_trigger WHERE tgenabled='A' AND tgname IN "
                    "('item_changes_row','item_changes_truncate','item_changes_dropped',"
                    "'item_changes_emptied','reservation_days_change')"),
              5);
    EXPECT_EQ(count("SELECT count(*) FROM pg_trigger WHERE tgname='item_changes_order'"), 0);
  } else {
    EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE type='trigger' AND name IN "
                    "('item_changes_insert','item_changes_update','item_changes_delete',"
                    "'item_changes_prune','reservation_days_insert','reservation_days_update',"
                    "'reservation_days_delete')"),
              7);
  }
  // The day table holds what its rows add up to, the second booking's among them.
  const std::string days =
      "SELECT host_id,end_at/86400 AS day,SUM((end_at-start_at)/60) AS m "
      "FROM reservations GROUP BY host_id,end_at/86400";
  EXPECT_EQ(count("SELECT count(*) FROM (" + days +
                  ") d FULL JOIN reservation_days r ON r.host_id=d.host_id AND r.day=d.day "
                  "WHERE r.minutes IS DISTINCT FROM d.m"),
            0);
  retitle_by_hand(first, "Rapat anggaran", "X");
  expect_next_poll("a hand's change after the start",
                   [&](const nlohmann::json& d) { return titled(d, first, "X"); });
}

// Another session's open transaction on PostgreSQL: on a row the program does not need, it holds
// up none of the program's writes; on a row it does, the write gives up after a bounded wait
// with 503 and nothing half-written, and the log names the session that held the row.
TEST_P(OutsideWriters, AnotherSessionsOpenTransactionHoldsUpOnlyTheRowsItHolds) {
  if (GetParam() != Shell::psql) GTEST_SKIP() << "SQLite's writers lock the whole file";
  const std::string first = book("Rapat anggaran", 3, "terkunci-0001");
  ASSERT_FALSE(first.empty());
  settle(first);
  const nlohmann::json doc = poll();
  ASSERT_FALSE(doc["requests"].empty());
  const std::string request = doc["requests"][0]["id"];

  // A session that changed a row and has not committed, as a psql session left open does.
  auto hold = [&](const std::string& kind, const std::string& id) {
    auto conn = open_postgres(cluster_->url() + "?application_name=psql-tangan", 10);
    EXPECT_TRUE(conn) << conn.error().text;
    EXPECT_TRUE((*conn)->run("BEGIN", {}));
    EXPECT_TRUE((*conn)->run("UPDATE items SET body=body WHERE kind=$1 AND id=$2", {kind, id}));
    return std::move(*conn);
  };
  auto session_pid = [](DbConnection& conn) {
    return conn.run("SELECT pg_backend_pid()", {}).value().rows.at(0).int64(0).value();
  };
  {
    auto unrelated = hold("request", request);
    // Ended in any case after a while, so that a write it held up is answered rather than
    // waiting for ever; the writes below must be answered while it is still open.
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    bool ended = false;
    std::thread end([&] {
      std::unique_lock lock(mutex);
      if (!done.wait_for(lock, 15s, [&] { return answered; })) ended = true;
      (void)unrelated->run("ROLLBACK", {});
    });
    const std::string second = book("Rapat evaluasi", 4, "terkunci-0002");
    auto login = http_request(program_->port(), "POST", "/api/auth/login",
                              {{"Content-Type", "application/json"}},
                              R"({"email":"admin@kantor.id","password":"rahasia-panjang-123"})");
    {
      std::lock_guard lock(mutex);
      EXPECT_FALSE(ended) << "the program's writes waited for the other session";
      answered = true;
    }
    done.notify_one();
    end.join();
    EXPECT_FALSE(second.empty());
    EXPECT_EQ(login.status, 200) << login.body;
  }

  auto held = hold("meeting", first);
  const std::int64_t pid = session_pid(*held);
  const std::string info = R"({"division":"HR","requester":"Ani","contact":"","pic":"Budi",)"
                           R"("participants":3})";
  const std::vector<std::pair<std::string, std::string>> session = {
      {"Content-Type", "application/json"}, {"Cookie", cookie_}};
  auto refused =
      http_request(program_->port(), "PATCH", "/api/meetings/" + first + "/info", session, info);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, R"({"error":"Penyimpanan sedang sibuk; coba kembali sebentar lagi"})");
  const std::string line = lock_wait_line();
  EXPECT_NE(line.find("held by pid " + std::to_string(pid) + " (psql-tangan"), std::string::npos)
      << program_->out();
  ASSERT_TRUE(held->run("ROLLBACK", {}));
  const nlohmann::json after = poll();
  ASSERT_TRUE(after.is_object()) << program_->out();
  auto m = find(after, "meetings", "id", first);
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["division"], "Keuangan") << "half of the refused write was kept";
  auto again =
      http_request(program_->port(), "PATCH", "/api/meetings/" + first + "/info", session, info);
  EXPECT_EQ(again.status, 200) << again.body;
}

// A transaction prepared for a two-phase commit and left so holds its rows with no session: the
// write it holds up gives up as any other, and the log's line names the transaction by its
// global id.
TEST_P(OutsideWriters, APreparedTransactionHoldingARowIsNamedByItsId) {
  if (GetParam() != Shell::psql) GTEST_SKIP() << "SQLite prepares no transactions";
  if (count("SELECT current_setting('max_prepared_transactions')::int") == 0) {
    GTEST_SKIP() << "the server prepares no transactions (max_prepared_transactions=0)";
  }
  const std::string first = book("Rapat anggaran", 3, "disiapkan-0001");
  ASSERT_FALSE(first.empty());
  settle(first);
  by_hand("BEGIN; UPDATE items SET body=body WHERE kind='meeting' AND id='" + first +
          "'; PREPARE TRANSACTION 'impor-tangan-7'");
  const std::vector<std::pair<std::string, std::string>> session = {
      {"Content-Type", "application/json"}, {"Cookie", cookie_}};
  const std::string info = R"({"division":"HR","requester":"Ani","contact":"","pic":"Budi",)"
                           R"("participants":3})";
  auto refused =
      http_request(program_->port(), "PATCH", "/api/meetings/" + first + "/info", session, info);
  EXPECT_EQ(refused.status, 503) << refused.body;
  const std::string line = lock_wait_line();
  EXPECT_NE(line.find("held by prepared transaction 'impor-tangan-7' (user postgres"),
            std::string::npos)
      << program_->out();
  by_hand("ROLLBACK PREPARED 'impor-tangan-7'");
  auto again =
      http_request(program_->port(), "PATCH", "/api/meetings/" + first + "/info", session, info);
  EXPECT_EQ(again.status, 200) << again.body;
}

INSTANTIATE_TEST_SUITE_P(Program, OutsideWriters, ::testing::Values(Shell::sqlite3, Shell::psql),
                         [](const auto& info) {
                           return std::string(info.param == Shell::psql ? "Psql" : "Sqlite3");
                         });

}  // namespace
}  // namespace tavro::test
