#include "store/instance_lock.hpp"

#include <stdexcept>

#include "platform/path_text.hpp"
#include "store/postgres_connection.hpp"
#include "store/sqlite_connection.hpp"

namespace tavro {

struct InstanceLockAccess {
  static std::unique_ptr<FileLock>& file(InstanceLock& lock) { return lock.file_; }
  static std::unique_ptr<DbConnection>& conn(InstanceLock& lock) { return lock.conn_; }
};

namespace {

constexpr int kConnectTimeoutSeconds = 30;

using LockResult = boost::system::result<std::unique_ptr<InstanceLock>, InstanceLockError>;

InstanceLockError in_use() { return {LockRefusal::in_use, std::string(kDatabaseInUseText)}; }

LockResult lock_sqlite(std::string_view url) {
  auto target = parse_sqlite_url(url);
  if (!target) return InstanceLockError{LockRefusal::failed, target.error().text};
  auto lock = std::make_unique<InstanceLock>();
  if (target->path == ":memory:" || target->path.empty()) return lock;
  const std::string path = sqlite_lock_path(target->path);
  auto taken = lock_file(path_from_text(path));
  if (taken.held_elsewhere) return in_use();
  if (!taken.lock) return InstanceLockError{LockRefusal::failed, path + ": " + taken.error};
  InstanceLockAccess::file(*lock) = std::move(taken.lock);
  return lock;
}

LockResult lock_postgres(std::string_view url) {
  auto conn = open_postgres(std::string(url), kConnectTimeoutSeconds);
  if (!conn) return InstanceLockError{LockRefusal::failed, conn.error().text};
  auto rows = (*conn)->run("SELECT CASE WHEN pg_try_advisory_lock($1) THEN 1 ELSE 0 END",
                           {kInstanceLockKey});
  if (!rows) return InstanceLockError{LockRefusal::failed, rows.error().text};
  if (rows->rows.size() != 1) return InstanceLockError{LockRefusal::failed, "no lock answer"};
  auto taken = rows->rows.front().int64(0);
  if (!taken) return InstanceLockError{LockRefusal::failed, taken.error().text};
  if (*taken != 1) return in_use();
  auto lock = std::make_unique<InstanceLock>();
  InstanceLockAccess::conn(*lock) = std::move(*conn);
  return lock;
}

}  // namespace

// Closing the lock file and the session each release their lock.
InstanceLock::~InstanceLock() = default;

void throw_exception_from_error(const InstanceLockError& e, const boost::source_location&) {
  throw std::runtime_error(e.text);
}

std::string sqlite_lock_path(std::string_view database_file) {
  return std::string(database_file) + ".lock";
}

LockResult take_instance_lock(std::string_view database_url) {
  const auto scheme_end = database_url.find(':');
  const std::string_view scheme = scheme_end == std::string_view::npos
                                      ? std::string_view{}
                                      : database_url.substr(0, scheme_end);
  if (scheme == "postgres" || scheme == "postgresql") return lock_postgres(database_url);
  if (scheme == "sqlite") return lock_sqlite(database_url);
  // Any other URL fails at opening the pool, with its own message.
  return std::make_unique<InstanceLock>();
}

}  // namespace tavro
