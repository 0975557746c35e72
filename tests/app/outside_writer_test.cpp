// Rows of the stored items changed by hand while the real program serves, with the database's
// own shell (sqlite3 on the program's file, psql on a PostgreSQL server of the test's own), as an
// office mends a row, imports with a script or has a database administrator work in psql: the
// staff document's next poll shows each change, and equals the document read whole from the
// store, also when the hand comes between two writes of the program's own.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_test_util.hpp"
#include "bootstrap/bootstrap.hpp"
#include "records/attendance.hpp"
#include "records/json.hpp"
#include "state/app_state.hpp"
#include "store/pool.hpp"
#include "support/pg_cluster.hpp"
#include "support/program_runner.hpp"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

enum class Shell { sqlite3, psql };

// What the document's data members hold, without those of one answer or of the running service.
nlohmann::json data_members(nlohmann::json doc) {
  for (const char* name : {"me", "server_time", "host_actions", "zoom_simulated", "mode"}) {
    doc.erase(name);
  }
  return doc;
}

class OutsideWriters : public ::testing::TestWithParam<Shell> {
 protected:
  void SetUp() override {
    ProgramOptions options;
    options.args = {"serve", "--no-browser"};
    options.env["APP_MODE"] = "demo";
    options.env["SECRET_KEY"] = std::string(63, '0') + "c";
    if (GetParam() == Shell::psql) {
      cluster_ = std::make_unique<ThrowawayCluster>();
      if (!cluster_->failure().empty()) GTEST_FAIL() << cluster_->failure();
      options.env["DATABASE_URL"] = cluster_->url();
    }
    program_ = std::make_unique<ProgramUnderTest>(options);
    ASSERT_TRUE(program_->wait_until_serving(60s)) << program_->err();
    url_ = GetParam() == Shell::psql
               ? cluster_->url()
               : "sqlite://" + (program_->data_dir() / "tavro.db").string() + "?mode=rwc";
    cookie_ = setup_cookie(program_->port());
    ASSERT_FALSE(cookie_.empty());
    auto pool = connect_database(url_);
    ASSERT_TRUE(pool) << pool.error().text;
    state_.pool = *pool;
    state_.mode = AppMode::demo;
  }

  // One statement in the database's own shell: no write transaction of the program's, no lock
  // row, no word to the program.
  void by_hand(const std::string& sql) {
    const ProgramRun run =
        GetParam() == Shell::psql
            ? run_program("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", cluster_->url(), "-c", sql},
                          program_->work_dir())
            : run_program("sqlite3",
                          {"-bail", "-cmd", ".timeout 10000",
                           (program_->data_dir() / "tavro.db").string(), sql},
                          program_->work_dir());
    ASSERT_EQ(run.exit_code, 0) << sql << "\n" << run.out << run.err;
  }

  nlohmann::json poll() {
    auto answer = http_request(program_->port(), "GET", "/api/bootstrap", {{"Cookie", cookie_}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.status == 200 ? nlohmann::json::parse(answer.body) : nlohmann::json();
  }

  nlohmann::json read_whole() {
    auto doc = build_bootstrap_document(state_);
    EXPECT_TRUE(doc) << doc.error().message;
    if (!doc) return {};
    return nlohmann::json::parse(join_pieces(bootstrap_answer_pieces(*doc, CurrentUser{}, 0)));
  }

  // The first poll after the hand shows what `shown` looks for; and it, or one soon after
  // should the program's worker have written meanwhile, equals a whole read.
  void expect_next_poll(const char* change,
                        const std::function<bool(const nlohmann::json&)>& shown) {
    SCOPED_TRACE(change);
    nlohmann::json doc = poll();
    EXPECT_TRUE(shown(doc)) << "the first poll after the change does not show it: "
                            << data_members(doc).dump().substr(0, 3000);
    for (int attempt = 0;; ++attempt) {
      const nlohmann::json whole = data_members(read_whole());
      if (data_members(doc) == whole) return;
      if (attempt == 10) {
        ADD_FAILURE() << "poll and whole read differ:\n"
                      << data_members(doc).dump() << "\n"
                      << whole.dump();
        return;
      }
      std::this_thread::sleep_for(300ms);
      doc = poll();
    }
  }

  std::string book(const std::string& topic, int days, const std::string& key) {
    auto booked = http_request(program_->port(), "POST", "/api/meetings",
                               {{"Content-Type", "application/json"}, {"Cookie", cookie_}},
                               practice_booking_body(topic, days, key).dump());
    EXPECT_EQ(booked.status, 200) << booked.body;
    return booked.status == 200
               ? nlohmann::json::parse(booked.body)["meeting_id"].get<std::string>()
               : std::string();
  }

  // Waits until the worker has carried the booking of `meeting` through to its confirmation:
  // that writes the meeting as the booking sent it, over a hand's change made meanwhile, as it
  // would over any change made while Zoom was being called.
  void settle(const std::string& meeting) {
    for (int i = 0; i < 200; ++i) {
      const nlohmann::json doc = poll();
      auto m = find(doc, "meetings", "id", meeting);
      if (m && (*m)["status"] == "confirmed") return;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "the worker did not confirm " << meeting;
  }

  static const nlohmann::json* find(const nlohmann::json& doc, const char* list,
                                    const std::string& key, const std::string& value) {
    for (const auto& entry : doc[list]) {
      if (entry.value(key, std::string()) == value) return &entry;
    }
    return nullptr;
  }

  std::unique_ptr<ThrowawayCluster> cluster_;
  std::unique_ptr<ProgramUnderTest> program_;
  std::string url_;
  std::string cookie_;
  AppState state_;
};

TEST_P(OutsideWriters, EveryChangeByHandReachesTheNextPoll) {
  const std::string first = book("Rapat anggaran", 3, "tangan-luar-0001");
  ASSERT_FALSE(first.empty());
  settle(first);
  nlohmann::json doc = poll();
  ASSERT_TRUE(find(doc, "meetings", "id", first));
  ASSERT_FALSE(doc["requests"].empty()) << "the practice data holds requests";
  const std::string request = doc["requests"][0]["id"];

  by_hand(
      "UPDATE items SET body=replace(body,'\"topic\":\"Rapat anggaran\"','\"topic\":\"X\"') "
      "WHERE kind='meeting' AND id='" +
      first + "'");
  expect_next_poll("a meeting's topic", [&](const nlohmann::json& d) {
    auto m = find(d, "meetings", "id", first);
    return m && (*m)["topic"] == "X";
  });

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
  by_hand(
      "UPDATE items SET body=replace(body,'\"topic\":\"X\"','\"topic\":\"Y\"') "
      "WHERE kind='meeting' AND id='" +
      first + "'");
  const std::string third = book("Rapat penutupan", 5, "tangan-luar-0003");
  expect_next_poll("between two bookings of the program", [&](const nlohmann::json& d) {
    auto m = find(d, "meetings", "id", first);
    return m && (*m)["topic"] == "Y" && !find(d, "attendance", "meeting_id", first) &&
           find(d, "meetings", "id", third);
  });

  by_hand("DELETE FROM items WHERE kind='meeting' AND id='" + second + "'");
  expect_next_poll("a meeting removed",
                   [&](const nlohmann::json& d) { return !find(d, "meetings", "id", second); });
}

INSTANTIATE_TEST_SUITE_P(Program, OutsideWriters, ::testing::Values(Shell::sqlite3, Shell::psql),
                         [](const auto& info) {
                           return std::string(info.param == Shell::psql ? "Psql" : "Sqlite3");
                         });

}  // namespace
}  // namespace tavro::test
