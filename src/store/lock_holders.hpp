#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavro {

// A PostgreSQL session, or prepared transaction, that holds a lock another one wants, as the
// server's statistics name it: the columns, in this order, of the statements that ask (their
// process id, program, user, client, state, seconds the transaction has been open, and the global
// id of a prepared transaction).
struct LockHolder {
  std::string pid;  // "0": a prepared transaction whose id was not found
  std::string program;
  std::string user;
  std::string client;  // "local" for a socket
  std::string state;
  std::string open_for;  // "-1" when unknown
  // A prepared transaction: its global id, with its owner in `user`, database in `client` and
  // age in `open_for`.
  std::optional<std::string> prepared;
};

// The holders as a text for one log line: each one's process id, program, user, client and state,
// or a prepared transaction by its id, never a statement, which may carry data. Another session
// names itself: no control character of it reaches the log line.
std::string describe_lock_holders(const std::vector<LockHolder>& holders);

// The holders by who they are alone (process ids, prepared transactions' ids), without what
// changes while they hold on (their state, how long their transaction has been open): the same
// text for as long as the same sessions hold the lock.
std::string lock_holders_key(const std::vector<LockHolder>& holders);

}  // namespace tavro
