#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "store/db.hpp"

namespace tavro {

// How long a statement waits for a lock that another session holds before it gives up and
// fails with DbError::lock_wait, naming the holder.
inline constexpr std::chrono::milliseconds kLockWaitLimit{5000};

// How long a connection lent anew may take to show that it still works before it counts as lost.
inline constexpr std::chrono::milliseconds kPingLimit{5000};

// A setting the program asks for on each session but does without where the server refuses it:
// a session whose program has gone (killed, or its machine cut off) stops its statement within a
// second instead of running it to its end. A server from version 14 on knows it, but one that
// cannot tell a closed socket (on Windows) refuses any value but 0, and a pooler may refuse it.
inline constexpr std::string_view kConnectionCheckSetting = "client_connection_check_interval";

struct PostgresSessionOptions {
  // Giving up on the connection after this long.
  int connect_timeout_seconds = 30;
  // The items this connection writes are told to the program's readers by the program itself
  // (see ItemChangeTracking), so the change table need not record them.
  bool writes_told_in_process = false;
  // The program's stop as the connection's pool sees it: from its cut-off every failure is told
  // as the stop's, and once it gives up, so do the connection's waits (also while connecting).
  std::shared_ptr<const StopSignal> stop;
  // Told, with the server's text, when the server refuses kConnectionCheckSetting; the session
  // goes on without it.
  std::function<void(std::string_view refusal)> setting_refused;
};

// Connects with a postgres:// or postgresql:// URL and sets up the session.
DbResult<std::unique_ptr<DbConnection>> open_postgres(const std::string& url,
                                                      const PostgresSessionOptions& options);

inline DbResult<std::unique_ptr<DbConnection>> open_postgres(const std::string& url,
                                                             int connect_timeout_seconds,
                                                             bool writes_told_in_process = false) {
  return open_postgres(
      url, PostgresSessionOptions{connect_timeout_seconds, writes_told_in_process, {}, {}});
}

}  // namespace tavro
