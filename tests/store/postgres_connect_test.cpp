// Connecting with a URL of several PostgreSQL hosts, some of which take the connection and then
// say nothing (a dead primary behind a router, a firewall that drops packets): each host, and each
// address of a host name, is given its own connect_timeout before the next is tried, as libpq's
// own connect gives it, and libpq's other rules of moving on hold as before.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/postgres_connection.hpp"
#include "store/postgres_places.hpp"
#include "support/postgres_stand_in.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

std::string loopback(const PostgresStandIn& stand_in) {
  return "127.0.0.1:" + std::to_string(stand_in.port());
}

// A host that takes the connection and never answers.
std::unique_ptr<PostgresStandIn> silent_host(int server_port) {
  auto host = std::make_unique<PostgresStandIn>(server_port);
  host->go_silent_now();
  return host;
}

// A server that refuses every connection at its start with `sqlstate`.
std::unique_ptr<PostgresStandIn> refusing_host(int server_port, std::string sqlstate,
                                               std::string message) {
  auto host = std::make_unique<PostgresStandIn>(server_port);
  host->refuse_start({std::move(sqlstate), std::move(message), {}});
  return host;
}

TEST(PostgresConnect, EachHostOfTheUrlHasItsOwnTimeoutAndLibpqsRulesHold) {
  TestDb db;
  if (!db.is_postgres()) GTEST_SKIP() << "a PostgreSQL server";
  const std::string real = url_server(db.url());
  const int real_port = url_port(db.url());
  auto silent = silent_host(real_port);
  auto silent_too = silent_host(real_port);
  auto starting = refusing_host(real_port, "57P03", "the database system is starting up");
  auto refusing =
      refusing_host(real_port, "28P01", "password authentication failed for user \"tavro\"");
  struct Case {
    const char* name;
    std::string hosts;
    std::string query;
    int program_timeout;  // the program's own, which the URL's overrides
    bool connects;
    std::vector<std::string> failure;  // texts of the failure, when it does not connect
  };
  const std::string quiet = loopback(*silent);
  // A silent host named, with what became of it.
  const auto timed_out = [](const PostgresStandIn& host) {
    return "port " + std::to_string(host.port()) + " failed: timeout expired";
  };
  const Case cases[] = {
      {"the URL's timeout", quiet + "," + real, "?connect_timeout=2", 60, true, {}},
      {"the program's timeout", quiet + "," + real, "", 2, true, {}},
      {"a session that must write",
       quiet + "," + real,
       "?connect_timeout=2&target_session_attrs=read-write",
       60,
       true,
       {}},
      // The first server is no standby: the second round takes it, after the silent host.
      {"a standby preferred",
       real + "," + quiet,
       "?connect_timeout=2&target_session_attrs=prefer-standby",
       60,
       true,
       {}},
      {"a server not yet accepting connections is passed over",
       quiet + "," + loopback(*starting) + "," + real,
       "?connect_timeout=2",
       60,
       true,
       {}},
      {"a refused password ends the connect",
       quiet + "," + loopback(*refusing) + "," + real,
       "?connect_timeout=2",
       60,
       false,
       {timed_out(*silent), "password authentication failed"}},
      // libpq's reading of the number: white space around it goes, anything else is refused
      // before any host is tried.
      {"a timeout written with spaces",
       quiet + "," + real,
       "?connect_timeout=%202%20",
       60,
       true,
       {}},
      {"a timeout that is no number",
       quiet + "," + real,
       "?connect_timeout=2s",
       60,
       false,
       {"invalid integer value \"2s\" for connection option \"connect_timeout\""}},
      {"every host silent",
       quiet + "," + loopback(*silent_too),
       "",
       2,
       false,
       {timed_out(*silent), timed_out(*silent_too)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = open_postgres(url_with_hosts(db.url(), c.hosts, c.query), c.program_timeout);
    ASSERT_EQ(conn.has_value(), c.connects) << (conn ? "" : conn.error().text);
    if (!conn) {
      for (const std::string& text : c.failure) {
        EXPECT_NE(conn.error().text.find(text), std::string::npos) << conn.error().text;
      }
      continue;
    }
    auto port = (*conn)->run("SELECT inet_server_port()", {});
    ASSERT_TRUE(port) << port.error().text;
    EXPECT_EQ(port->rows.at(0).int64(0).value(), real_port);
  }
}

// The program's stop gives up on a connect that would otherwise wait without end.
TEST(PostgresConnect, TheStopEndsAConnectUnderWay) {
  TestDb db;
  if (!db.is_postgres()) GTEST_SKIP() << "a PostgreSQL server";
  auto silent = silent_host(url_port(db.url()));
  auto stop = std::make_shared<StopSignal>();
  PostgresSessionOptions options;
  options.stop = stop;
  auto connecting = std::async(std::launch::async, [&] {
    return open_postgres(url_with_hosts(db.url(), loopback(*silent), "?connect_timeout=0"),
                         options);
  });
  EXPECT_EQ(connecting.wait_for(500ms), std::future_status::timeout);
  stop->advance(StopStage::given_up);
  ASSERT_EQ(connecting.wait_for(10s), std::future_status::ready) << "the connect went on";
  auto conn = connecting.get();
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().stopping) << conn.error().text;
}

// Which entries of the URL are left once libpq has given one place its whole time.
TEST(PostgresPlaces, APlaceThatTookItsTimeIsLeftOutAndANameGivesWayToItsOtherAddresses) {
  const AddressLookup lookup = [](const std::string& host, const std::string&) {
    if (host == "db.kantor") return std::vector<std::string>{"10.0.0.1", "fd00::1", "10.0.0.2"};
    if (host == "localhost") return std::vector<std::string>{"::1", "127.0.0.1"};
    return std::vector<std::string>{};
  };
  using Targets = std::vector<PostgresTarget>;
  struct Case {
    const char* name;
    Targets targets;
    PostgresPlace gone;
    Targets left;
  };
  const Case cases[] = {
      {"a host",
       {{"a", "", "5432"}, {"b", "", "5432"}},
       {"a", "5432", "10.1.1.1"},
       {{"b", "", "5432"}}},
      {"the same host at another port stays",
       {{"a", "", "1"}, {"a", "", "2"}},
       {"a", "1", "10.1.1.1"},
       {{"a", "", "2"}}},
      {"a host named twice",
       {{"a", "", ""}, {"b", "", ""}, {"a", "", ""}},
       {"a", "", "10.1.1.1"},
       {{"b", "", ""}}},
      {"a name's other addresses, in order",
       {{"db.kantor", "", "5432"}, {"b", "", "5432"}},
       {"db.kantor", "5432", "fd00::1"},
       {{"db.kantor", "10.0.0.1", "5432"}, {"db.kantor", "10.0.0.2", "5432"}, {"b", "", "5432"}}},
      {"an address given with its name",
       {{"db.kantor", "10.0.0.1", ""}, {"db.kantor", "10.0.0.2", ""}},
       {"db.kantor", "", "10.0.0.1"},
       {{"db.kantor", "10.0.0.2", ""}}},
      {"an address alone",
       {{"", "10.0.0.1", ""}, {"", "10.0.0.2", ""}},
       {"10.0.0.1", "", "10.0.0.1"},
       {{"", "10.0.0.2", ""}}},
      {"a socket file",
       {{"/run/postgresql", "", ""}, {"b", "", ""}},
       {"/run/postgresql", "", ""},
       {{"b", "", ""}}},
      {"libpq's default, a socket file",
       {{"", "", ""}, {"b", "", ""}},
       {"/var/run/postgresql", "", ""},
       {{"b", "", ""}}},
      {"libpq's default, a name",
       {{"", "", "5433"}},
       {"localhost", "5433", "::1"},
       {{"localhost", "127.0.0.1", "5433"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(targets_without(c.targets, c.gone, lookup), c.left);
  }
}

TEST(PostgresPlaces, TheListsArePairedAsLibpqPairsThem) {
  using Targets = std::vector<PostgresTarget>;
  struct Case {
    const char* hosts;
    const char* hostaddrs;
    const char* ports;
    Targets targets;
  };
  const Case cases[] = {
      {"", "", "", {{"", "", ""}}},
      {"a,b", "", "5433", {{"a", "", "5433"}, {"b", "", "5433"}}},
      {"a,b", "", "1,2", {{"a", "", "1"}, {"b", "", "2"}}},
      {"a,,b", "", "", {{"a", "", ""}, {"", "", ""}, {"b", "", ""}}},
      {"", "10.0.0.1,10.0.0.2", "", {{"", "10.0.0.1", ""}, {"", "10.0.0.2", ""}}},
      {"a,b", "10.0.0.1,", "", {{"a", "10.0.0.1", ""}, {"b", "", ""}}},
      {"a,b", "", "1,2,3", {}},
      {"a,b,c", "10.0.0.1,10.0.0.2", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hosts) + " / " + c.hostaddrs + " / " + c.ports);
    EXPECT_EQ(pair_targets(c.hosts, c.hostaddrs, c.ports), c.targets);
  }
}

}  // namespace
}  // namespace tavro::test
