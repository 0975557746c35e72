// The real program on a database host that is not the test's own plain server: one that refuses
// a setting the program asks for (as PostgreSQL on Windows, or a pooler, does), one that stops
// answering in the middle of a statement, and a SQLite file another process holds locked: the
// program serves on the first, and stops within its bound on the others, losing nothing it
// acknowledged.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_test_util.hpp"
#include "outside_writers.hpp"
#include "support/postgres_stand_in.hpp"
#include "support/waiting.hpp"

namespace tavro::test {
namespace {

constexpr std::string_view kStoppingText =
    "Layanan sedang dihentikan; coba kembali setelah layanan berjalan lagi";

// A request whose answer may never come: a connection the program closed unanswered gives
// status 0.
ClientResponse ask(std::uint16_t port, const std::string& method, const std::string& target,
                   const std::vector<std::pair<std::string, std::string>>& headers,
                   const std::string& body = {}) {
  try {
    return http_request(port, method, target, headers, body);
  } catch (const std::exception&) {
    return ClientResponse{};
  }
}

// The program serves its PostgreSQL database through a stand-in.
class BehindStandIn : public OutsideWriters {
 protected:
  std::string program_database_url(const std::string& server_url) override {
    const auto port_at = server_url.rfind(':') + 1;
    stand_in_ = std::make_unique<PostgresStandIn>(
        std::stoi(server_url.substr(port_at, server_url.find('/', port_at) - port_at)));
    prepare(*stand_in_);
    return stand_in_->url_through(server_url);
  }
  virtual void prepare(PostgresStandIn&) {}

  // A booking sent on a thread of its own; its answer lands in `answer`.
  std::thread book_aside(const std::string& topic, int days, const std::string& key,
                         ClientResponse& answer) {
    return std::thread([this, topic, days, key, &answer] {
      answer = ask(program_->port(), "POST", "/api/meetings",
                   {{"Content-Type", "application/json"}, {"Cookie", cookie_}},
                   practice_booking_body(topic, days, key).dump());
    });
  }

  std::int64_t meetings_titled(const std::string& topic) {
    return count("SELECT count(*) FROM items WHERE kind='meeting' AND body LIKE '%\"topic\":\"" +
                 topic + "\"%'");
  }

  std::unique_ptr<PostgresStandIn> stand_in_;
};

// A server that cannot tell a closed socket refuses the session setting that would have it
// look (PostgreSQL on Windows answers so, and a pooler may): the program starts, serves, books
// and confirms all the same, and says once, as no error, that the server goes without it.
class RefusingServer : public BehindStandIn {
 protected:
  void prepare(PostgresStandIn& stand_in) override {
    stand_in.refuse(
        "client_connection_check_interval",
        {"22023", "invalid value for parameter \"client_connection_check_interval\": 1000",
         "\"client_connection_check_interval\" must be set to 0 on this platform."});
  }
};

TEST_P(RefusingServer, TheProgramStartsBooksAndConfirmsWithoutTheSetting) {
  if (!psql()) GTEST_SKIP() << "a PostgreSQL setting";
  const std::string meeting = book("Rapat di server Windows", 3, "windows-0001");
  ASSERT_FALSE(meeting.empty());
  settle(meeting);
  EXPECT_GT(stand_in_->refused(), 0u) << "the program never asked for the setting";
  constexpr std::string_view kRefused = "database setting not available on this server";
  EXPECT_EQ(log_lines(kRefused), 1u) << program_->out();
  EXPECT_NE(log_line(kRefused).find("INFO"), std::string::npos) << log_line(kRefused);
  EXPECT_NE(log_line(kRefused).find("must be set to 0"), std::string::npos) << log_line(kRefused);
  EXPECT_EQ(log_lines(" ERROR "), 0u) << program_->out();
}

// The database host stops answering while a booking's statement is on its way and a staff
// poll is in flight (no byte passes either way any more): Ctrl+C ends the program within ten
// seconds all the same. The booking and the poll are told that the service is stopping, the
// booking acknowledged before is kept, and the one cut off is not.
class SilentHost : public BehindStandIn {};

TEST_P(SilentHost, AStopEndsWithinTenSecondsAndLosesNothingAcknowledged) {
  if (!psql()) GTEST_SKIP() << "a database host over the network";
  const std::string kept = book("Rapat pertama", 3, "senyap-0001");
  ASSERT_FALSE(kept.empty());
  stand_in_->go_silent_on("Rapat senyap");
  ClientResponse booked;
  std::thread booking = book_aside("Rapat senyap", 4, "senyap-0002", booked);
  ASSERT_TRUE(within(10s, [&] { return stand_in_->silent(); }));
  const std::size_t before = stand_in_->swallowed();
  ClientResponse polled;
  std::thread polling([&] {
    polled = ask(program_->port(), "GET", "/api/bootstrap", {{"Cookie", cookie_}});
  });
  ASSERT_TRUE(within(10s, [&] { return stand_in_->swallowed() > before; }))
      << "nothing more went to the database";
  std::this_thread::sleep_for(500ms);

  stop_within(10s);
  booking.join();
  polling.join();
  for (const ClientResponse* answer : {&booked, &polled}) {
    EXPECT_EQ(answer->status, 503) << answer->body;
    EXPECT_NE(answer->body.find(kStoppingText), std::string::npos) << answer->body;
  }
  EXPECT_NE(program_->out().find("Tavro Meeting dihentikan"), std::string::npos) << program_->out();
  EXPECT_EQ(meetings_titled("Rapat pertama"), 1);
  EXPECT_EQ(meetings_titled("Rapat senyap"), 0);
}

// Another process (the sqlite3 shell, a backup tool) holds the database file's write lock while
// four bookings wait for it: Ctrl+C ends the program within five seconds, rather than after the
// writers' own ten-second wait, each booking told that the service is stopping and none kept.
class FileLockedElsewhere : public OutsideWriters {};

TEST_P(FileLockedElsewhere, AStopEndsTheWritersWaitsWithinFiveSeconds) {
  if (psql()) GTEST_SKIP() << "SQLite's lock of the whole file";
  auto held = state_.pool->acquire();
  ASSERT_TRUE(held);
  ASSERT_TRUE((*held)->run("BEGIN IMMEDIATE", {}));
  constexpr int kBookings = 4;
  std::vector<ClientResponse> answers(kBookings);
  std::vector<std::thread> bookings;
  for (int i = 0; i < kBookings; ++i) {
    bookings.emplace_back([this, i, &answers] {
      answers[i] = ask(program_->port(), "POST", "/api/meetings",
                       {{"Content-Type", "application/json"}, {"Cookie", cookie_}},
                       practice_booking_body("Rapat menunggu " + std::to_string(i), 3 + i,
                                             "menunggu-000" + std::to_string(i))
                           .dump());
    });
  }
  // The bookings are in: the first waits for the lock, the others for their turn.
  std::this_thread::sleep_for(1s);
  stop_within(5s);
  for (auto& b : bookings) b.join();
  for (const ClientResponse& answer : answers) {
    EXPECT_EQ(answer.status, 503) << answer.body;
    EXPECT_NE(answer.body.find(kStoppingText), std::string::npos) << answer.body;
  }
  ASSERT_TRUE((*held)->run("ROLLBACK", {}));
  EXPECT_EQ(count("SELECT count(*) FROM items WHERE kind='meeting' AND body LIKE "
                  "'%Rapat menunggu%'"),
            0);
}

const auto kShellName = [](const auto& info) {
  return std::string(info.param == Shell::psql ? "Psql" : "Sqlite3");
};
INSTANTIATE_TEST_SUITE_P(Program, RefusingServer, ::testing::Values(Shell::psql), kShellName);
INSTANTIATE_TEST_SUITE_P(Program, SilentHost, ::testing::Values(Shell::psql), kShellName);
INSTANTIATE_TEST_SUITE_P(Program, FileLockedElsewhere, ::testing::Values(Shell::sqlite3),
                         kShellName);

}  // namespace
}  // namespace tavro::test
