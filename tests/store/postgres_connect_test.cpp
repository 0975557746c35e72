// Connecting with a URL of several PostgreSQL places, some of which take the connection and then
// say nothing (a dead primary behind a router, a firewall that drops packets): the program's
// connect reaches what libpq's own blocking connect reaches on the same keywords, or fails as it
// fails, in the same time; and the program's stop still ends a connect under way.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/postgres_connect.hpp"
#include "store/postgres_connection.hpp"
#include "support/postgres_stand_in.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The name the host file of the test's own (tests/store/connect_hosts, which ctest gives the
// test through nss_wrapper) gives two addresses: a silent one, then the server's. Run without it,
// the test leaves that row out.
constexpr const char* kTwoAddressName = "db.tavro.test";

std::string loopback(const PostgresStandIn& stand_in) {
  return "127.0.0.1:" + std::to_string(stand_in.port());
}

// A host that takes the connection and never answers.
std::unique_ptr<PostgresStandIn> silent_host(int server_port,
                                             const std::string& address = "127.0.0.1",
                                             int port = 0) {
  auto host = std::make_unique<PostgresStandIn>(server_port, address, port);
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

// A port on 127.0.0.1 where nothing listens: a connection to it is refused at once.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

bool resolves(const char* name) {
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, nullptr, &found) != 0) return false;
  ::freeaddrinfo(found);
  return true;
}

std::string trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Where a connect ended: the place it reached as libpq names it, or its failure, and when.
struct Reached {
  bool connected = false;
  std::string place;        // host, port (as written) and address of the server reached
  std::string server_port;  // as the server reached tells it
  std::string failure;
  std::chrono::milliseconds took{};
};

Reached reached_by(PGconn* conn, SteadyClock::time_point started) {
  Reached out;
  out.took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
  out.connected = PQstatus(conn) == CONNECTION_OK;
  if (out.connected) {
    out.place = std::string(PQhost(conn)) + " port " + PQport(conn) + " at " + PQhostaddr(conn);
    PGresult* port = PQexec(conn, "SELECT inet_server_port()");
    if (PQresultStatus(port) == PGRES_TUPLES_OK) out.server_port = PQgetvalue(port, 0, 0);
    PQclear(port);
  } else {
    out.failure = trimmed(PQerrorMessage(conn));
  }
  return out;
}

// libpq's own blocking connect.
Reached libpq_connect(const PostgresParams& params) {
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& [key, value] : params) {
    keys.push_back(key.c_str());
    values.push_back(value.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  const auto started = SteadyClock::now();
  PgConnPtr conn(PQconnectdbParams(keys.data(), values.data(), 1), &PQfinish);
  return reached_by(conn.get(), started);
}

// The program's, with a stop that never comes.
Reached program_connect(const PostgresParams& params) {
  const StopSignal stop;
  const auto started = SteadyClock::now();
  auto conn = connect_postgres(params, &stop);
  if (conn) return reached_by(conn->get(), started);
  Reached out;
  out.took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
  out.failure = conn.error().text;
  return out;
}

// PGHOST for the time of a test, as libpq reads it.
class ScopedPgHost {
 public:
  explicit ScopedPgHost(const std::string& value) {
    if (const char* was = std::getenv("PGHOST"); was != nullptr) was_ = was;
    ::setenv("PGHOST", value.c_str(), 1);
  }
  ~ScopedPgHost() {
    if (was_) {
      ::setenv("PGHOST", was_->c_str(), 1);
    } else {
      ::unsetenv("PGHOST");
    }
  }
  ScopedPgHost(const ScopedPgHost&) = delete;
  ScopedPgHost& operator=(const ScopedPgHost&) = delete;

 private:
  std::optional<std::string> was_;
};

TEST(PostgresConnect, ReachesWhatLibpqsOwnConnectReachesOrFailsAsItFails) {
  TestDb db;
  if (!db.is_postgres()) GTEST_SKIP() << "a PostgreSQL server";
  const std::string real = url_server(db.url());
  const int real_port = url_port(db.url());
  const std::string real_port_text = std::to_string(real_port);
  // An empty host in a list is libpq's own socket folder, not PGHOST: PGHOST names the server's
  // here, so that a connect that took it would reach the server where libpq does not.
  std::string socket_folder;
  {
    auto pool = db.connect();
    auto conn = pool->acquire();
    ASSERT_TRUE(conn) << conn.error().text;
    auto shown = (*conn)->run("SHOW unix_socket_directories", {});
    ASSERT_TRUE(shown) << shown.error().text;
    socket_folder = shown->rows.at(0).text(0).value();
    socket_folder = socket_folder.substr(0, socket_folder.find(','));
  }
  const ScopedPgHost pghost(socket_folder);

  auto silent = silent_host(real_port);
  auto silent_too = silent_host(real_port);
  auto starting = refusing_host(real_port, "57P03", "the database system is starting up");
  auto refusing =
      refusing_host(real_port, "28P01", "password authentication failed for user \"tavro\"");
  const bool host_file = resolves(kTwoAddressName);
  if (std::getenv("TAVRO_HOST_FILE") != nullptr) {
    ASSERT_TRUE(host_file) << "the test's host file is not in effect";
  }
  // The test's server listens on 127.0.0.1 alone; the name's silent address takes its port.
  auto silent_address = host_file ? silent_host(real_port, "127.0.0.2", real_port) : nullptr;
  const std::string quiet = loopback(*silent);
  const std::string quiet_port = std::to_string(silent->port());
  const std::string closed = "127.0.0.1:" + std::to_string(closed_port());
  const auto timed_out = [](const PostgresStandIn& host) {
    return "port " + std::to_string(host.port()) + " failed: timeout expired";
  };

  struct Case {
    std::string name;
    std::string hosts;  // in the URL's place of its server; empty for none
    std::string query;
    int program_timeout;  // the program's own connect_timeout, which the URL's overrides
    // Whether it reaches the test's server; none where that depends on what else runs here.
    std::optional<bool> connects;
    std::vector<std::string> failure;  // texts of the failure, when it does not connect
  };
  std::vector<Case> cases = {
      {"the URL's timeout", quiet + "," + real, "?connect_timeout=2", 60, true, {}},
      {"the program's timeout", quiet + "," + real, "", 2, true, {}},
      {"both ports written",
       quiet + ",127.0.0.1:" + real_port_text,
       "?connect_timeout=2",
       60,
       true,
       {}},
      // The second host's port is libpq's built-in one (5432), whatever PGPORT says.
      {"the second host on the default port",
       quiet + ",127.0.0.1",
       "?connect_timeout=2",
       60,
       real_port == 5432 ? std::optional<bool>(true) : std::nullopt,
       {}},
      {"two silent hosts, then the server",
       quiet + "," + loopback(*silent_too) + "," + real,
       "?connect_timeout=2",
       60,
       true,
       {}},
      {"a name given its address, then a name without one",
       "",
       "?host=silent.invalid,localhost&hostaddr=127.0.0.1,&port=" + quiet_port + "," +
           real_port_text + "&connect_timeout=2",
       60,
       true,
       {}},
      {"an empty host in the list is libpq's socket folder",
       "",
       "?host=127.0.0.1,&port=" + quiet_port + "," + real_port_text + "&connect_timeout=2",
       60,
       std::nullopt,
       {timed_out(*silent)}},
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
      {"nothing reachable",
       quiet + "," + closed + "," + loopback(*silent_too),
       "",
       2,
       false,
       {timed_out(*silent), "Connection refused", timed_out(*silent_too)}},
  };
  if (host_file) {
    cases.push_back({"a name for a silent address and the server's",
                     std::string(kTwoAddressName) + ":" + real_port_text,
                     "?connect_timeout=2",
                     60,
                     true,
                     {}});
  }

  // Every row at once, each through both connects side by side: a row's two times are those of
  // one moment of the machine. libpq counts connect_timeout in whole seconds of the wall clock, so
  // that a connect begun just before a second turns waits up to a second less than one begun just
  // after: all of them begin early in the same second.
  std::this_thread::sleep_until(
      std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now()) + 20ms);
  struct Outcome {
    std::future<Reached> libpq;
    std::future<Reached> program;
  };
  std::vector<Outcome> outcomes;
  for (const Case& c : cases) {
    const PostgresParams params = {{"connect_timeout", std::to_string(c.program_timeout)},
                                   {"dbname", url_with_hosts(db.url(), c.hosts, c.query)},
                                   {"client_encoding", "UTF8"}};
    outcomes.push_back({std::async(std::launch::async, libpq_connect, params),
                        std::async(std::launch::async, program_connect, params)});
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Reached theirs = outcomes[i].libpq.get();
    const Reached ours = outcomes[i].program.get();
    EXPECT_EQ(ours.connected, theirs.connected) << ours.failure;
    EXPECT_EQ(ours.place, theirs.place);
    EXPECT_EQ(ours.server_port, theirs.server_port);
    EXPECT_EQ(ours.failure, theirs.failure);
    // Each silent place costs two seconds: a place given more or less time than libpq gives it
    // shows as a second or more.
    EXPECT_LT(std::chrono::abs(ours.took - theirs.took), 1s)
        << ours.took.count() << " ms against libpq's " << theirs.took.count() << " ms";
    if (c.connects) {
      EXPECT_EQ(ours.connected, *c.connects) << ours.failure;
      if (*c.connects) {
        EXPECT_EQ(ours.server_port, real_port_text) << ours.place;
      }
    }
    if (!ours.connected) {
      for (const std::string& text : c.failure) {
        EXPECT_NE(ours.failure.find(text), std::string::npos) << ours.failure;
      }
    }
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

}  // namespace
}  // namespace tavro::test
