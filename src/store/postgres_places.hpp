#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tavro {

// One entry of libpq's host, hostaddr and port lists, paired as libpq pairs them.
struct PostgresTarget {
  std::string host;      // as written; empty for libpq's default
  std::string hostaddr;  // a numeric address to connect to, `host` then naming it (TLS, passfile)
  std::string port;      // as written; empty for the default
  bool operator==(const PostgresTarget&) const = default;
};

// Where a connect under way is, as libpq names it (PQhost, PQport, PQhostaddr).
struct PostgresPlace {
  std::string host;     // the host as written, else the address, else libpq's default
  std::string port;     // as written
  std::string address;  // the numeric address tried; empty for a socket file
  bool operator==(const PostgresPlace&) const = default;
};

// The entries of the lists, as libpq pairs them: as many as there are addresses, else hosts, else
// one; a single port serves them all. Empty when the lists do not pair up (libpq refuses those
// before it tries anything).
std::vector<PostgresTarget> pair_targets(const std::string& hosts, const std::string& hostaddrs,
                                         const std::string& ports);

// The numeric addresses a host name stands for, in the order a connection tries them.
using AddressLookup =
    std::function<std::vector<std::string>(const std::string& host, const std::string& port)>;

// The entries left once a connect has given `gone` its whole time: every entry but those that led
// libpq there. A host name gives way to its other addresses (`lookup`), each an entry of its own
// that still names the host.
std::vector<PostgresTarget> targets_without(const std::vector<PostgresTarget>& targets,
                                            const PostgresPlace& gone, const AddressLookup& lookup);

// libpq's lists as one keyword's value: the entries' `field`s, joined by commas.
std::string joined_field(const std::vector<PostgresTarget>& targets,
                         std::string PostgresTarget::*field);

}  // namespace tavro
