#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tavro {

// libpq's connection keywords with their values, in order: a later one overrides an earlier one,
// and a "dbname" holding a URL is read out in its place.
using PostgresParams = std::vector<std::pair<std::string, std::string>>;

using PgConnPtr = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// Connects as libpq's own blocking connect does: the hosts of the URL in turn, and the addresses
// of each host name in turn, each given its own connect_timeout before the next is tried, with
// target_session_attrs and every other parameter meaning what they mean to libpq. Unlike that
// connect, it never blocks for longer than a short step at a time, and gives up as soon as the
// program's stop gives up on the database.
DbResult<PgConnPtr> connect_postgres(const PostgresParams& params, const StopSignal* stop);

}  // namespace tavro
