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

// Connects through libpq's own blocking connect (PQconnectdbParams on these keywords, the URL
// expanded), so that every rule of libpq holds as its users know it: the hosts and addresses in
// turn, each given its own connect_timeout, target_session_attrs, service files and the PG*
// variables. The connect runs on a thread of its own: once the program's stop gives up on the
// database, the caller walks away from it with the stop's failure, and the thread finishes the
// connection when libpq returns (or goes with the process). Without a stop it runs here.
// `expand_dbname`: a "dbname" may hold a URL (or keywords) to be read out; otherwise it is a name.
DbResult<PgConnPtr> connect_postgres(const PostgresParams& params, const StopSignal* stop,
                                     bool expand_dbname = true);

}  // namespace tavro
