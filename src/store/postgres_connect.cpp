#include "store/postgres_connect.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "platform/host_addresses.hpp"
#include "platform/socket_wait.hpp"
#include "store/postgres_places.hpp"

namespace tavro {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The longest a wait sleeps before it looks again whether the program's stop gave up.
constexpr std::chrono::milliseconds kConnectStep{100};

std::string text_of(const char* text) { return text != nullptr ? text : ""; }

PostgresPlace place_of(PGconn* conn) {
  return {text_of(PQhost(conn)), text_of(PQport(conn)), text_of(PQhostaddr(conn))};
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// What the connection reads its places and its wait from, after the URL, the keywords, the
// service file and the environment have been taken in.
struct Settings {
  std::vector<PostgresTarget> targets;
  // Each place's time; none for 0, which waits without end.
  std::optional<std::chrono::milliseconds> timeout;
  // A connect_timeout that is no number, refused as libpq's own connect refuses it.
  std::optional<std::string> refusal;
};

// libpq's reading of an integer option: strtol's, with white space around it, and nothing else.
std::optional<int> integer_option(const std::string& value) {
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(value.c_str(), &end, 10);
  if (end == value.c_str() || errno != 0 || number != static_cast<int>(number)) return {};
  // The C locale's white space, which is what libpq skips.
  while (*end != '\0' && std::string_view(" \t\n\v\f\r").find(*end) != std::string_view::npos) {
    ++end;
  }
  if (*end != '\0') return {};
  return static_cast<int>(number);
}

Settings settings_of(PGconn* conn) {
  std::string host;
  std::string hostaddr;
  std::string port;
  Settings out;
  PQconninfoOption* options = PQconninfo(conn);
  if (options == nullptr) return out;
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    const std::string_view keyword(o->keyword);
    const std::string value = text_of(o->val);
    if (keyword == "host") host = value;
    if (keyword == "hostaddr") hostaddr = value;
    if (keyword == "port") port = value;
    if (keyword == "connect_timeout" && o->val != nullptr) {
      const auto seconds = integer_option(value);
      if (!seconds) {
        out.refusal = fmt::format(
            "invalid integer value \"{}\" for connection option \"connect_timeout\"", value);
      } else if (*seconds > 0) {
        // As libpq reads it: at least two seconds, so that rounding cannot leave next to none.
        out.timeout = std::chrono::seconds(std::max(*seconds, 2));
      }
    }
  }
  PQconninfoFree(options);
  out.targets = pair_targets(host, hostaddr, port);
  return out;
}

// The failure of a place that took its whole time, as libpq words its own.
std::string timed_out_text(const PostgresPlace& place) {
  const std::string port = place.port.empty() ? std::string("5432") : place.port;
  if (place.address.empty()) {
    return fmt::format("connection to server on socket \"{}/.s.PGSQL.{}\" failed: timeout expired",
                       place.host, port);
  }
  if (place.address == place.host) {
    return fmt::format("connection to server at \"{}\", port {} failed: timeout expired",
                       place.host, port);
  }
  return fmt::format("connection to server at \"{}\" ({}), port {} failed: timeout expired",
                     place.host, place.address, port);
}

PgConnPtr start(const PostgresParams& params, const std::vector<PostgresTarget>& places) {
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& [key, value] : params) {
    keys.push_back(key.c_str());
    values.push_back(value.c_str());
  }
  // After the URL: the places left override the URL's own.
  const std::string hosts = joined_field(places, &PostgresTarget::host);
  const std::string addresses = joined_field(places, &PostgresTarget::hostaddr);
  const std::string ports = joined_field(places, &PostgresTarget::port);
  if (!places.empty()) {
    keys.insert(keys.end(), {"host", "hostaddr", "port"});
    values.insert(values.end(), {hosts.c_str(), addresses.c_str(), ports.c_str()});
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  return PgConnPtr(PQconnectStartParams(keys.data(), values.data(), 1), &PQfinish);
}

enum class Attempt { connected, failed, timed_out, given_up };

// Drives one libpq connect until it is made or fails, or until one place it tries has had
// `timeout` (that place is then in `at`).
Attempt drive(PGconn* conn, std::optional<std::chrono::milliseconds> timeout, PostgresPlace& at,
              const StopSignal* stop) {
  // Before the first poll the connection waits to be made, as after one that asks to write.
  PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
  at = place_of(conn);
  auto deadline = timeout ? SteadyClock::now() + *timeout : SteadyClock::time_point::max();
  for (;;) {
    if (PQstatus(conn) == CONNECTION_BAD || polling == PGRES_POLLING_FAILED) {
      return Attempt::failed;
    }
    if (polling == PGRES_POLLING_OK) return Attempt::connected;
    if (stop != nullptr && stop->given_up()) return Attempt::given_up;
    auto now = SteadyClock::now();
    // Each place its own time, as libpq's blocking connect gives it: the clock starts again
    // whenever libpq has gone on to another host or address.
    if (PostgresPlace here = place_of(conn); here != at) {
      at = std::move(here);
      if (timeout) deadline = now + *timeout;
    }
    if (now >= deadline) return Attempt::timed_out;
    const auto limit =
        std::min(kConnectStep, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    const auto socket = PQsocket(conn);
    const SocketWait ready = polling == PGRES_POLLING_READING ? wait_readable(socket, limit)
                                                              : wait_writable(socket, limit);
    if (ready == SocketWait::failed) return Attempt::failed;
    if (ready == SocketWait::timed_out) continue;
    polling = PQconnectPoll(conn);
  }
}

}  // namespace

DbResult<PgConnPtr> connect_postgres(const PostgresParams& params, const StopSignal* stop) {
  // libpq cannot be told to go on past a place that holds its connect up: the connect starts
  // again without the places that took their whole time.
  std::vector<PostgresTarget> places;
  std::optional<std::chrono::milliseconds> timeout;
  std::string timed_out;  // the places given up on so far, a line each
  for (bool first = true;; first = false) {
    PgConnPtr conn = start(params, places);
    if (!conn) return DbError{"out of memory connecting to PostgreSQL"};
    if (first) {
      Settings settings = settings_of(conn.get());
      if (settings.refusal) return DbError{*settings.refusal};
      places = std::move(settings.targets);
      timeout = settings.timeout;
    }
    PostgresPlace at;
    switch (drive(conn.get(), timeout, at, stop)) {
      case Attempt::connected:
        return conn;
      case Attempt::given_up:
        return stopping_error("the program's stop gave up connecting");
      case Attempt::failed: {
        std::string text = timed_out + trimmed(text_of(PQerrorMessage(conn.get())));
        if (text.empty()) text = "waiting for the database's socket failed";
        return DbError{trimmed(std::move(text))};
      }
      case Attempt::timed_out:
        break;
    }
    // What failed before that place in this attempt is tried again with the rest.
    std::string before = trimmed(text_of(PQerrorMessage(conn.get())));
    timed_out += timed_out_text(at) + '\n';
    auto rest = targets_without(places, at, stream_addresses);
    if (rest.empty() || rest == places) {
      return DbError{trimmed(before.empty() ? timed_out : before + '\n' + timed_out)};
    }
    places = std::move(rest);
  }
}

}  // namespace tavro
