#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "store/db.hpp"

namespace tavro {

// How long a statement waits for a lock that another session holds before it gives up and
// fails with DbError::lock_wait, naming the holder.
inline constexpr std::chrono::milliseconds kLockWaitLimit{5000};

// Connects with a postgres:// or postgresql:// URL, giving up after `connect_timeout_seconds`.
// `writes_told_in_process`: the items this connection writes are told to the program's readers
// by the program itself (see ItemChangeTracking), so the change table need not record them.
DbResult<std::unique_ptr<DbConnection>> open_postgres(const std::string& url,
                                                      int connect_timeout_seconds,
                                                      bool writes_told_in_process = false);

}  // namespace tavro
