#include "store/instance_lock.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "core/log.hpp"
#include "platform/path_text.hpp"
#include "platform/private_files.hpp"
#include "store/postgres_connection.hpp"
#include "store/sqlite_connection.hpp"

namespace tavro {

struct InstanceLockAccess {
  static std::unique_ptr<FileLock>& file(InstanceLock& lock) { return lock.file_; }
  static std::unique_ptr<FileLock>& database(InstanceLock& lock) { return lock.database_; }
  static std::unique_ptr<DbConnection>& conn(InstanceLock& lock) { return lock.conn_; }
  static std::string& url(InstanceLock& lock) { return lock.url_; }
  static bool& reported_loss(InstanceLock& lock) { return lock.reported_loss_; }
  static const std::shared_ptr<StopSignal>& stop(InstanceLock& lock) { return lock.stop_; }
};

namespace {

constexpr int kConnectTimeoutSeconds = 30;
// Short, so that a stop is not held up by a server that does not answer.
constexpr int kRetakeTimeoutSeconds = 5;
constexpr std::string_view kLockTarget = "tavro_meeting::instance_lock";

using LockResult = boost::system::result<std::unique_ptr<InstanceLock>, InstanceLockError>;

InstanceLockError in_use() { return {LockRefusal::in_use, std::string(kDatabaseInUseText)}; }

// The byte of the database file that the lock takes. SQLite locks the bytes from 0x40000000 to
// 0x400001FF (its pending, reserved and shared locks), so the byte lies outside them. On Windows
// a locked byte cannot be read or written through another handle, SQLite's own included, so it
// also lies beyond the largest file SQLite can write (2^32 pages of at most 64 KiB: 2^48 bytes):
// a byte just past SQLite's lock bytes would sit in an ordinary page once the database passes
// 1 GiB. Both systems let a lock lie past the end of a file.
constexpr std::uint64_t kDatabaseLockByte = std::uint64_t{1} << 60;

// The database file with every link followed, as the system names it. A file that does not
// exist yet is resolved through its folder; SQLite creates it there.
std::filesystem::path resolved_database_file(std::string_view database_file) {
  // The system's own final path resolves links (the standard library's canonical form does not
  // on Windows).
  const std::filesystem::path given = path_from_text(database_file);
  if (auto file = final_path(given)) return *file;
  const std::filesystem::path folder = given.has_parent_path() ? given.parent_path() : ".";
  if (auto resolved = final_path(folder)) return *resolved / given.filename();
  std::error_code ec;
  auto resolved = std::filesystem::weakly_canonical(given, ec);
  if (ec) return given;
  return resolved;
}

// The lock file beside the database follows the path that names it, its symbolic links resolved;
// the lock on a byte of the file itself follows the file, whatever names it (a hard link, a bind
// mount). Taken before SQLite opens the file, so that no refusal here closes a descriptor of the
// file while SQLite holds locks on it. A file with two names is refused: SQLite names its
// write-ahead log after the name it was given: two programs at once, or a program started under
// one name after a killed one under the other, would each keep a log of their own, and the
// commits in the other's log would be lost.
boost::system::result<void, InstanceLockError> lock_database_file(
    InstanceLock& lock, const SqliteTarget& target, const std::filesystem::path& file) {
  if ((target.open_flags & SQLITE_OPEN_CREATE) != 0) {
    // The database holds password hashes and token digests: a new file is private from the
    // start, as SQLite's own creation of it would be (see open_sqlite).
    if (auto failure = create_private_file(file)) {
      return InstanceLockError{LockRefusal::failed, path_text(file) + ": " + *failure};
    }
  } else if (std::error_code ec; !std::filesystem::exists(file, ec)) {
    // Not to be created: opening the database fails with SQLite's own message.
    return {};
  }
  auto taken = lock_file_byte(file, kDatabaseLockByte);
  if (taken.held_elsewhere) return in_use();
  if (!taken.lock) {
    return InstanceLockError{LockRefusal::failed, path_text(file) + ": " + taken.error};
  }
  if (taken.links > 1) {
    return InstanceLockError{LockRefusal::linked, database_linked_text(target.path)};
  }
  InstanceLockAccess::database(lock) = std::move(taken.lock);
  return {};
}

LockResult lock_sqlite(std::string_view url) {
  auto target = parse_sqlite_url(url);
  if (!target) return InstanceLockError{LockRefusal::failed, target.error().text};
  auto lock = std::make_unique<InstanceLock>();
  if (target->path == ":memory:" || target->path.empty()) return lock;
  const std::filesystem::path file = resolved_database_file(target->path);
  const std::string path = path_text(file) + ".lock";
  auto taken = lock_file(path_from_text(path));
  if (taken.held_elsewhere) return in_use();
  if (!taken.lock) return InstanceLockError{LockRefusal::failed, path + ": " + taken.error};
  InstanceLockAccess::file(*lock) = std::move(taken.lock);
  if (auto held = lock_database_file(*lock, *target, file); !held) return held.error();
  return lock;
}

// Whether this session got the lock; the failure's text when the question got no answer.
boost::system::result<bool, InstanceLockError> try_session_lock(DbConnection& conn) {
  auto rows =
      conn.run("SELECT CASE WHEN pg_try_advisory_lock($1) THEN 1 ELSE 0 END", {kInstanceLockKey});
  if (!rows) return InstanceLockError{LockRefusal::failed, rows.error().text};
  if (rows->rows.size() != 1) return InstanceLockError{LockRefusal::failed, "no lock answer"};
  auto taken = rows->rows.front().int64(0);
  if (!taken) return InstanceLockError{LockRefusal::failed, taken.error().text};
  return *taken == 1;
}

// The lock's session, which the stop may give up on.
DbResult<std::unique_ptr<DbConnection>> open_lock_session(InstanceLock& lock,
                                                          const std::string& url, int seconds) {
  PostgresSessionOptions options;
  options.connect_timeout_seconds = seconds;
  options.stop = InstanceLockAccess::stop(lock);
  return open_postgres(url, options);
}

LockResult lock_postgres(std::string_view url) {
  auto lock = std::make_unique<InstanceLock>();
  auto conn = open_lock_session(*lock, std::string(url), kConnectTimeoutSeconds);
  if (!conn) return InstanceLockError{LockRefusal::failed, conn.error().text};
  auto taken = try_session_lock(**conn);
  if (!taken) return taken.error();
  if (!*taken) return in_use();
  InstanceLockAccess::conn(*lock) = std::move(*conn);
  InstanceLockAccess::url(*lock) = std::string(url);
  return lock;
}

}  // namespace

// Closing the lock file and the session each release their lock.
InstanceLock::~InstanceLock() = default;

void throw_exception_from_error(const InstanceLockError& e, const boost::source_location&) {
  throw std::runtime_error(e.text);
}

boost::system::result<void, InstanceLockError> keep_instance_lock(InstanceLock& lock) {
  const std::string& url = InstanceLockAccess::url(lock);
  if (url.empty()) return {};  // a lock file, or no lock at all
  auto& conn = InstanceLockAccess::conn(lock);
  if (conn && conn->ping()) return {};
  // The program is stopping: its check gave up, and the session is not to be taken again.
  if (InstanceLockAccess::stop(lock)->given_up()) return {};
  bool& reported = InstanceLockAccess::reported_loss(lock);
  if (!reported) {
    log_event(LogLevel::warn, kLockTarget, "database lock session ended; taking the lock again");
    reported = true;
  }
  conn.reset();
  auto fresh = open_lock_session(lock, url, kRetakeTimeoutSeconds);
  if (!fresh) return {};
  auto taken = try_session_lock(**fresh);
  if (!taken) return {};
  if (!*taken) return in_use();
  conn = std::move(*fresh);
  reported = false;
  log_event(LogLevel::info, kLockTarget, "database lock taken again");
  return {};
}

void give_up_instance_lock_waits(InstanceLock& lock) {
  InstanceLockAccess::stop(lock)->advance(StopStage::given_up);
}

std::string sqlite_lock_path(std::string_view database_file) {
  return path_text(resolved_database_file(database_file)) + ".lock";
}

std::string database_linked_text(std::string_view database_file) {
  return fmt::format(
      "Berkas basis data {} punya lebih dari satu nama (hard link).\n"
      "Tiap nama mendapat catatan tulis (berkas -wal) sendiri, jadi pemesanan yang disimpan "
      "lewat satu nama bisa hilang.\n"
      "Hapus nama lain berkas ini sehingga tinggal satu, lalu jalankan lagi.",
      database_file);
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
