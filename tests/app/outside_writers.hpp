#pragma once

// The real program serving, and the database's own shell beside it (sqlite3 on the program's
// file, psql on a PostgreSQL server of the test's own), for tests of what others do to the
// stored data while the program serves.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_test_util.hpp"
#include "bootstrap/bootstrap.hpp"
#include "state/app_state.hpp"
#include "store/pool.hpp"
#include "store/postgres_connection.hpp"
#include "support/pg_cluster.hpp"
#include "support/program_runner.hpp"

namespace tavro::test {

using namespace std::chrono_literals;

enum class Shell { sqlite3, psql };

// What the document's data members hold, without those of one answer or of the running service.
inline nlohmann::json data_members(nlohmann::json doc) {
  for (const char* name :
       {"me", "server_time", "host_actions", "host_fresh_seconds", "zoom_simulated", "mode"}) {
    doc.erase(name);
  }
  return doc;
}

class OutsideWriters : public ::testing::TestWithParam<Shell> {
 protected:
  // The address the program serves its PostgreSQL database at: the server's own, or what stands
  // between them.
  virtual std::string program_database_url(const std::string& server_url) { return server_url; }

  bool psql() const { return GetParam() == Shell::psql; }

  void SetUp() override {
    options_.args = {"serve", "--no-browser"};
    options_.env["APP_MODE"] = "demo";
    options_.env["SECRET_KEY"] = std::string(63, '0') + "c";
    options_.env["TAVRO_DATA_DIR"] = data_.path().string();
    if (GetParam() == Shell::psql) {
      cluster_ = std::make_unique<ThrowawayCluster>();
      if (!cluster_->failure().empty()) GTEST_FAIL() << cluster_->failure();
      options_.env["DATABASE_URL"] = program_database_url(cluster_->url());
    }
    program_ = std::make_unique<ProgramUnderTest>(options_);
    ASSERT_TRUE(program_->wait_until_serving(60s)) << program_->err();
    url_ = GetParam() == Shell::psql
               ? cluster_->url()
               : "sqlite://" + (data_.path() / "tavro.db").string() + "?mode=rwc";
    cookie_ = setup_cookie(program_->port());
    ASSERT_FALSE(cookie_.empty());
    auto pool = connect_database(url_);
    ASSERT_TRUE(pool) << pool.error().text;
    state_.pool = *pool;
    state_.mode = AppMode::demo;
  }

  // The same program started again on the same database.
  void restart() {
    ASSERT_EQ(program_->stop(SIGINT), 0) << program_->err();
    program_ = std::make_unique<ProgramUnderTest>(options_);
    ASSERT_TRUE(program_->wait_until_serving(60s)) << program_->err();
    auto login = http_request(program_->port(), "POST", "/api/auth/login",
                              {{"Content-Type", "application/json"}},
                              R"({"email":"admin@kantor.id","password":"rahasia-panjang-123"})");
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string cookie = login.header("set-cookie").value_or("");
    cookie_ = cookie.substr(0, cookie.find(';'));
  }

  // A session of a database tool beside the program (named "psql-tangan", as a psql session
  // the office's IT opened), and its process id, which the program's log names.
  struct HandSession {
    std::unique_ptr<DbConnection> conn;
    std::int64_t pid = 0;
  };
  HandSession hand_session() {
    auto conn = open_postgres(cluster_->url() + "?application_name=psql-tangan", 10);
    EXPECT_TRUE(conn) << conn.error().text;
    if (!conn) return {};
    const std::int64_t pid =
        (*conn)->run("SELECT pg_backend_pid()", {}).value().rows.at(0).int64(0).value();
    return {std::move(*conn), pid};
  }

  // Ctrl+C, as on the console: the program must end with 0 within `limit`; killed otherwise.
  // Gives how long it took.
  std::chrono::steady_clock::duration stop_within(std::chrono::seconds limit) {
    const auto stopped_at = std::chrono::steady_clock::now();
    ::kill(program_->pid(), SIGINT);
    const auto code = program_->wait(limit);
    const auto took = std::chrono::steady_clock::now() - stopped_at;
    EXPECT_EQ(code, std::optional<int>(0)) << program_->out() << program_->err();
    if (!code) {
      ::kill(program_->pid(), SIGKILL);
      program_->wait();
    }
    EXPECT_LT(took, limit);
    return took;
  }

  std::int64_t count(const std::string& sql) {
    auto rows = state_.pool->run(sql);
    EXPECT_TRUE(rows) << sql << ": " << (rows ? "" : rows.error().text);
    return rows ? rows->rows.at(0).int64(0).value() : -1;
  }

  // One statement in the database's own shell: no write transaction of the program's, no lock
  // row, no word to the program. On PostgreSQL as `role` when one is named.
  void by_hand(const std::string& sql, const std::string& role = "postgres") {
    std::string url = cluster_ ? cluster_->url() : std::string();
    if (const auto at = url.find("postgres@"); at != std::string::npos) {
      url.replace(at, 8, role);
    }
    const ProgramRun run =
        GetParam() == Shell::psql
            ? run_program("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", url, "-c", sql},
                          program_->work_dir())
            : run_program(
                  "sqlite3",
                  {"-bail", "-cmd", ".timeout 10000", (data_.path() / "tavro.db").string(), sql},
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

  // How many times the program's log holds `text` so far.
  std::size_t log_lines(std::string_view text) {
    const std::string log = program_->out();
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  // Waits until the log holds `text` `times` times.
  bool logged_within(std::string_view text, std::chrono::seconds limit, std::size_t times = 1) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (log_lines(text) < times) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }

  // The first log line that holds `text`.
  std::string log_line(std::string_view text) {
    const std::string log = program_->out();
    const auto at = log.find(text);
    if (at == std::string::npos) return {};
    const auto start = log.rfind('\n', at);
    const auto end = log.find('\n', at);
    const auto from = start == std::string::npos ? 0 : start + 1;
    return log.substr(from, end == std::string::npos ? std::string::npos : end - from);
  }

  // The log's line of the last lock wait; each one is a line of its own, naming the holder.
  std::string lock_wait_line() {
    const std::string log = program_->out();
    const auto at = log.rfind("ERROR database lock wait");
    EXPECT_NE(at, std::string::npos) << log;
    if (at == std::string::npos) return {};
    const auto end = log.find('\n', at);
    return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }

  TempFolder data_;
  ProgramOptions options_;
  // Renames a meeting by hand, as `role` on PostgreSQL.
  void retitle_by_hand(const std::string& meeting, const std::string& from, const std::string& to,
                       const std::string& role = "postgres") {
    by_hand("UPDATE items SET body=replace(body,'\"topic\":\"" + from + "\"','\"topic\":\"" + to +
                "\"') WHERE kind='meeting' AND id='" + meeting + "'",
            role);
  }

  // A poll's document shows the meeting under that topic.
  static bool titled(const nlohmann::json& doc, const std::string& meeting,
                     const std::string& topic) {
    auto m = find(doc, "meetings", "id", meeting);
    return m && (*m)["topic"] == topic;
  }

  std::unique_ptr<ThrowawayCluster> cluster_;
  std::unique_ptr<ProgramUnderTest> program_;
  std::string url_;
  std::string cookie_;
  AppState state_;
};

}  // namespace tavro::test
