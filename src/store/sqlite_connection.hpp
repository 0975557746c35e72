#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "store/db.hpp"

namespace tavro {

struct SqliteTarget {
  std::string path;  // ":memory:" for an in-memory database
  int open_flags = 0;
};

// Splits "sqlite://PATH?mode=rwc" (also "sqlite:PATH") into the file and its open flags.
DbResult<SqliteTarget> parse_sqlite_url(std::string_view url);

// How long a statement waits for a lock another connection holds, unless its writer has less
// left of that bound (see WriteGate).
inline constexpr std::chrono::milliseconds kSqliteBusyTimeout{10'000};

// Opens the file; with `busy_timeout` its statements wait kSqliteBusyTimeout for a lock. `stop`,
// when given, is the program's stop as the connection's pool sees it: from its cut-off a wait
// for another connection's lock ends at once, and every failure is told as the stop's.
DbResult<std::unique_ptr<DbConnection>> open_sqlite(
    const SqliteTarget& target, bool busy_timeout,
    std::shared_ptr<const StopSignal> stop = nullptr);

}  // namespace tavro
