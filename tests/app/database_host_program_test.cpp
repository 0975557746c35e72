// The real program on a database host that is not the test's own plain server: one that refuses
// a setting the program asks for (as PostgreSQL on Windows, or a pooler, does), one that stops
// answering in the middle of a statement, and a SQLite file another process holds locked: the
// program serves on the first, and stops within its bound on the others, losing nothing it
// acknowledged.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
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
constexpr std::string_view kStorageFailedText = "Penyimpanan gagal; coba kembali";
constexpr std::string_view kUnknownOutcomeText =
    "Sambungan ke penyimpanan terputus; perubahan ini mungkin sudah tersimpan. Periksa kembali "
    "sebelum mengulanginya";
constexpr std::string_view kMaybeSavedText =
    "Layanan sedang dihentikan; perubahan ini mungkin sudah tersimpan. Periksa kembali setelah "
    "layanan berjalan lagi sebelum mengulanginya";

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
    stand_in_ = std::make_unique<PostgresStandIn>(url_port(server_url));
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

  // The program, started past the silent stand-in that the URL names first, books and confirms
  // as ever, having tried that place.
  void serves_past_the_silent_place() {
    const std::string meeting = book("Rapat cadangan", 3, "cadangan-0001");
    ASSERT_FALSE(meeting.empty());
    settle(meeting);
    EXPECT_GT(stand_in_->connections(), 0u) << "the silent place was never tried";
    EXPECT_EQ(log_lines(" ERROR "), 0u) << program_->out();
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

// The database host stops answering once a booking's statements have reached the server, before
// its COMMIT goes out, while a staff poll is in flight (no byte passes either way any more):
// Ctrl+C ends the program within ten seconds all the same. The booking and the poll are told
// that the service is stopping, the booking acknowledged before is kept, and the one cut off is
// not.
class SilentHost : public BehindStandIn {};

TEST_P(SilentHost, AStopEndsWithinTenSecondsAndLosesNothingAcknowledged) {
  if (!psql()) GTEST_SKIP() << "a database host over the network";
  const std::string kept = book("Rapat pertama", 3, "senyap-0001");
  ASSERT_FALSE(kept.empty());
  // The writer's exchange after its statements: the one that ends its part of the transaction.
  stand_in_->go_silent({"RELEASE SAVEPOINT writer", "Rapat senyap", false});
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
  EXPECT_TRUE(stand_in_->carried_once_past()) << "the cut booking never reached the server";
  // The program's sessions end with the stand-in's connections, and what the cut booking wrote
  // in its open transaction with them.
  stand_in_.reset();
  EXPECT_EQ(meetings_titled("Rapat pertama"), 1);
  EXPECT_EQ(meetings_titled("Rapat senyap"), 0);
}

// A COMMIT reaches the server, and its answer is lost.
class LostCommitAnswer : public BehindStandIn {};

// The host goes silent once a booking's COMMIT has reached the server, which commits it. The stop
// cannot know what became of the booking and says so: the answer says that it may have been saved
// and is to be checked once the service runs again, the log says the same in a line, and the
// booking is there when the program runs again.
TEST_P(LostCommitAnswer, TheAnswerSaysTheBookingMayHaveBeenSavedAndItWas) {
  if (!psql()) GTEST_SKIP() << "a database host over the network";
  stand_in_->go_silent({"COMMIT", "Rapat terputus", true});
  ClientResponse booked;
  std::thread booking = book_aside("Rapat terputus", 4, "terputus-0001", booked);
  ASSERT_TRUE(within(10s, [&] { return stand_in_->silent(); }));
  stop_within(10s);
  booking.join();
  EXPECT_EQ(booked.status, 503) << booked.body;
  EXPECT_NE(booked.body.find(kMaybeSavedText), std::string::npos) << booked.body;
  // One line for each write whose COMMIT went unanswered: a write of the worker's that shared the
  // booking's transaction, or met the silent host too, has its own.
  EXPECT_GE(log_lines("database commit unanswered"), 1u) << program_->out();
  EXPECT_NE(log_line("database commit unanswered").find("may have been saved"), std::string::npos)
      << log_line("database commit unanswered");

  stand_in_.reset();
  options_.env["DATABASE_URL"] = cluster_->url();
  restart();
  const nlohmann::json doc = poll();
  const auto shown = std::count_if(doc["meetings"].begin(), doc["meetings"].end(),
                                   [](const auto& m) { return m["topic"] == "Rapat terputus"; });
  EXPECT_EQ(shown, 1) << doc["meetings"].dump();
}

// Outside the stop, a connection is lost just after a COMMIT went out. A staff poll's reading of
// the change table wrote nothing, so its COMMIT saved nothing whatever became of the answer: the
// poll gets the plain storage failure, the log tells of no unanswered commit, and the next poll is
// served. A booking lost the same way may have been saved, and is told so.
TEST_P(LostCommitAnswer, AReadIsToldThePlainFailureAndABookingThatItMayHaveBeenSaved) {
  if (!psql()) GTEST_SKIP() << "a database host over the network";
  const auto poll_answer = [&] {
    return ask(program_->port(), "GET", "/api/bootstrap", {{"Cookie", cookie_}});
  };
  // A connection that carried a reading of the change table is cut off at its next COMMIT, which
  // is that reading's own: the connection is held from its BEGIN to its end.
  stand_in_->go_silent({"COMMIT", "pg_current_snapshot", true, true});
  const ClientResponse polled = poll_answer();
  EXPECT_EQ(polled.status, 500) << polled.body << program_->out();
  EXPECT_NE(polled.body.find(kStorageFailedText), std::string::npos) << polled.body;
  EXPECT_TRUE(stand_in_->carried_once_past()) << "the poll's reading never reached the server";
  stand_in_->go_silent({});
  const ClientResponse again = poll_answer();
  EXPECT_EQ(again.status, 200) << again.body << program_->out();
  EXPECT_EQ(log_lines("database commit unanswered"), 0u) << program_->out();

  stand_in_->go_silent({"COMMIT", "Rapat terputus", true, true});
  ClientResponse booked;
  book_aside("Rapat terputus", 4, "terputus-0002", booked).join();
  EXPECT_EQ(booked.status, 500) << booked.body << program_->out();
  EXPECT_NE(booked.body.find(kUnknownOutcomeText), std::string::npos) << booked.body;
  // The worker, taking up the new booking, may meet the same silence with a write of its own.
  EXPECT_GE(log_lines("database commit unanswered"), 1u) << program_->out();
  stand_in_->go_silent({});
  EXPECT_TRUE(within(10s, [&] { return meetings_titled("Rapat terputus") == 1; }))
      << "the booking whose COMMIT went out is not there";
}

// The stand-in as the first of two hosts of the URL, the test's own server the second.
class FirstOfTwoHosts : public BehindStandIn {
 protected:
  std::string program_database_url(const std::string& server_url) override {
    stand_in_ = std::make_unique<PostgresStandIn>(url_port(server_url));
    prepare(*stand_in_);
    return url_with_hosts(
        server_url, "127.0.0.1:" + std::to_string(stand_in_->port()) + "," + url_server(server_url),
        "?connect_timeout=" + std::to_string(connect_timeout()));
  }
  virtual int connect_timeout() const = 0;
};

// The URL names two hosts, and the first takes connections and never answers (a dead primary
// behind a router, a firewall that drops packets): each connection gives it the URL's
// connect_timeout and goes on to the second, through which the program starts, books and
// confirms.
class SecondHost : public FirstOfTwoHosts {
 protected:
  void prepare(PostgresStandIn& stand_in) override { stand_in.go_silent_now(); }
  int connect_timeout() const override { return 2; }
};

TEST_P(SecondHost, TheProgramStartsBooksAndConfirmsThroughTheSecondHost) {
  if (!psql()) GTEST_SKIP() << "a URL of PostgreSQL hosts";
  serves_past_the_silent_place();
}

// The URL names a host whose name stands for two addresses, and the first takes connections and
// never answers (a black-holed address of a name with two): each connection gives that address
// the URL's connect_timeout and goes on to the next, through which the program starts, books and
// confirms. The program reads the name from a host file of the test's own (nss_wrapper).
class SecondAddress : public BehindStandIn {
 protected:
  std::string program_database_url(const std::string& server_url) override {
    const int port = url_port(server_url);
    // The test's server listens on 127.0.0.1 alone; the silent address takes the same port.
    stand_in_ = std::make_unique<PostgresStandIn>(port, "127.0.0.2", port);
    stand_in_->go_silent_now();
    const auto hosts = data_.path() / "hosts";
    std::ofstream(hosts) << "127.0.0.2 db.tavro.test\n127.0.0.1 db.tavro.test\n";
    options_.env["LD_PRELOAD"] = "libnss_wrapper.so";
    options_.env["NSS_WRAPPER_HOSTS"] = hosts.string();
    // The sanitizers' runtime refuses libraries loaded with their own symbols first.
    options_.env["NSS_WRAPPER_DISABLE_DEEPBIND"] = "1";
    return url_with_hosts(server_url, "db.tavro.test:" + std::to_string(port),
                          "?connect_timeout=2");
  }
};

TEST_P(SecondAddress, TheProgramStartsBooksAndConfirmsThroughTheNamesSecondAddress) {
  if (!psql()) GTEST_SKIP() << "a URL of PostgreSQL hosts";
  serves_past_the_silent_place();
}

// The first host of the URL served the start and goes silent later, the connections the program
// holds to it with it; the URL gives each host thirty seconds. Ctrl+C while a new connection
// waits on that host ends the program within ten seconds all the same, and the booking waiting
// for the connection is told that the service is stopping.
class FirstHostGoesSilent : public FirstOfTwoHosts {
 protected:
  int connect_timeout() const override { return 30; }
};

TEST_P(FirstHostGoesSilent, CtrlCDuringAConnectEndsTheProgramWithinTenSeconds) {
  if (!psql()) GTEST_SKIP() << "a URL of PostgreSQL hosts";
  const std::string kept = book("Rapat pertama", 3, "diam-0001");
  ASSERT_FALSE(kept.empty());
  stand_in_->go_silent_now();
  const std::size_t taken = stand_in_->connections();
  ClientResponse booked;
  std::thread booking = book_aside("Rapat tertahan", 4, "diam-0002", booked);
  // The check of a connection lent anew gives up on the silent one, and a new one is asked of the
  // first host.
  ASSERT_TRUE(within(20s, [&] { return stand_in_->connections() > taken; }))
      << "no connection was asked of the silent host";
  stop_within(10s);
  booking.join();
  EXPECT_EQ(booked.status, 503) << booked.body;
  EXPECT_NE(booked.body.find(kStoppingText), std::string::npos) << booked.body;
  stand_in_.reset();
  EXPECT_EQ(meetings_titled("Rapat pertama"), 1);
  EXPECT_EQ(meetings_titled("Rapat tertahan"), 0);
}

// Another process (the sqlite3 shell, a backup tool) holds the database file's write lock while
// four bookings wait for it: Ctrl+C ends the program within five seconds, rather than after the
// writers' own ten-second wait, each booking told that the service is stopping and none kept.
class FileLockedElsewhere : public OutsideWriters {
 protected:
  // The store says at debug level when a writer waits, which tells the test that the bookings
  // are in.
  void SetUp() override {
    options_.env["SPDLOG_LEVEL"] = "info,tavro_meeting::store=debug";
    OutsideWriters::SetUp();
  }
};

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
  ASSERT_TRUE(logged_within("waiting for another connection's lock on the database file", 20s))
      << program_->out();
  ASSERT_TRUE(logged_within("writer waits for its turn", 20s, kBookings - 1)) << program_->out();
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
INSTANTIATE_TEST_SUITE_P(Program, LostCommitAnswer, ::testing::Values(Shell::psql), kShellName);
INSTANTIATE_TEST_SUITE_P(Program, SecondHost, ::testing::Values(Shell::psql), kShellName);
INSTANTIATE_TEST_SUITE_P(Program, SecondAddress, ::testing::Values(Shell::psql), kShellName);
INSTANTIATE_TEST_SUITE_P(Program, FirstHostGoesSilent, ::testing::Values(Shell::psql), kShellName);
INSTANTIATE_TEST_SUITE_P(Program, FileLockedElsewhere, ::testing::Values(Shell::sqlite3),
                         kShellName);

}  // namespace
}  // namespace tavro::test
