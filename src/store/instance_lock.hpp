#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <boost/system/result.hpp>

#include "platform/file_lock.hpp"
#include "store/db.hpp"

namespace tavro {

// The message of a start refused because another program already serves the database.
inline constexpr std::string_view kDatabaseInUseText =
    "Basis data ini sedang dipakai oleh Tavro Meeting lain.\n"
    "Hentikan program tersebut lebih dulu, lalu jalankan lagi.";

// The message of a serving program that lost the lock to another one while its database was
// out of reach.
inline constexpr std::string_view kDatabaseTakenOverText =
    "Sambungan ke basis data sempat terputus, dan selama itu Tavro Meeting lain mulai memakai "
    "basis data ini.\n"
    "Program ini berhenti agar tidak berjalan berdampingan dengannya.";

// The message of a start refused because the SQLite database file has more than one name.
std::string database_linked_text(std::string_view database_file);

// The fixed key of the PostgreSQL session advisory lock ("TAVROMTG" in ASCII).
inline constexpr std::int64_t kInstanceLockKey = 0x544156524F4D5447;

// Proof that this process alone serves one database: a PostgreSQL session advisory lock held on
// a connection of its own, or for SQLite an exclusive lock on a lock file beside the database
// file and one on a byte of the database file itself. The operating system ends each with the
// process, so a killed program never blocks the next.
//
// The lock on the database file must outlive every SQLite connection to it: on Linux, closing
// its descriptor ends the POSIX locks that SQLite holds on the file in this process.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  friend struct InstanceLockAccess;
  std::unique_ptr<FileLock> file_;
  std::unique_ptr<FileLock> database_;
  std::unique_ptr<DbConnection> conn_;
  // PostgreSQL: where to take the lock again when its session ends.
  std::string url_;
  bool reported_loss_ = false;
  // The program's stop as the lock's session sees it (see give_up_instance_lock_waits).
  std::shared_ptr<StopSignal> stop_ = std::make_shared<StopSignal>();
};

// in_use: another program holds the lock; linked: the SQLite file has more than one name.
enum class LockRefusal { in_use, linked, failed };

struct InstanceLockError {
  LockRefusal kind = LockRefusal::failed;
  std::string text;  // kDatabaseInUseText, database_linked_text, or the cause of the failure
};

[[noreturn]] void throw_exception_from_error(const InstanceLockError& e,
                                             const boost::source_location& loc);

// Takes the lock for the database URL before anything else touches the database. An in-memory
// SQLite database needs none and gets an empty lock. A SQLite file that is missing is created
// (private, empty) when the URL lets SQLite create it; a file with more than one name is refused.
boost::system::result<std::unique_ptr<InstanceLock>, InstanceLockError> take_instance_lock(
    std::string_view database_url);

// Keeps the lock held while the program serves; called every few seconds by one thread. A lock
// file stays held by itself. A PostgreSQL session lock ends with its session (a server restart,
// a killed backend): the lock is then taken again on a new session. Gives the in-use refusal
// when another program holds it by then; a server that cannot be reached yet is no refusal, the
// next call tries again.
boost::system::result<void, InstanceLockError> keep_instance_lock(InstanceLock& lock);

// The program stops: a check of the lock under way, and every later one, gives up at once
// rather than wait for a database that does not answer. The lock itself stays held until the
// process ends.
void give_up_instance_lock_waits(InstanceLock& lock);

// The lock file beside a SQLite database file: the file's resolved path (absolute, with every
// symbolic link followed) with ".lock" added. The lock belongs to the file, not to the text that
// names it, so two programs that reach one database by different paths meet the same lock.
std::string sqlite_lock_path(std::string_view database_file);

}  // namespace tavro
