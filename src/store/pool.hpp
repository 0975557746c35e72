#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "store/db.hpp"
#include "store/write_gate.hpp"

namespace tavro {

// How the program's readers of the items learn what this pool's writers changed.
enum class ItemChangeTracking {
  // From the database's table of item changes, as any other writer's changes (the default).
  recorded,
  // From the write gate's change log: the program that opened the pool is the only one serving
  // the database and tells its writes to its readers itself, so on PostgreSQL the change
  // table's trigger passes them over, sparing every write its insert. SQLite records them all
  // the same.
  told_in_process,
};

struct PoolSettings {
  std::size_t max_connections = 8;
  ItemChangeTracking item_changes = ItemChangeTracking::recorded;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{600'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
};

class Pool;

// A connection borrowed from the pool; goes back on destruction. `discard` closes it instead,
// for a connection left in an unknown state.
class PooledConnection {
 public:
  PooledConnection() = default;
  PooledConnection(PooledConnection&& other) noexcept;
  PooledConnection& operator=(PooledConnection&& other) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection();

  DbConnection& operator*() const { return *conn_; }
  DbConnection* operator->() const { return conn_.get(); }
  explicit operator bool() const { return conn_ != nullptr; }
  void discard();

 private:
  friend class Pool;
  PooledConnection(Pool* pool, std::unique_ptr<DbConnection> conn,
                   std::chrono::steady_clock::time_point created)
      : pool_(pool), conn_(std::move(conn)), created_(created) {}
  void release();

  Pool* pool_ = nullptr;
  std::unique_ptr<DbConnection> conn_;
  std::chrono::steady_clock::time_point created_{};
};

// The shared pool over one SQLite file or PostgreSQL database. Thread-safe; callers wait for a
// free connection first come, first served, up to the acquire timeout. The pool must outlive
// every connection and write transaction taken from it.
class Pool {
 public:
  // Parses the URL and opens one connection at once so an unreachable database fails the start.
  static DbResult<std::shared_ptr<Pool>> open(std::string_view url, Clock clock = {},
                                              std::optional<PoolSettings> settings = {});
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  Engine engine() const { return engine_; }
  const Clock& clock() const { return clock_; }
  const PoolSettings& settings() const { return settings_; }

  // A connection for a reader. While another connection is idle, or may still be opened, a
  // reader leaves the writers' connection alone: SQLite keeps a page cache per connection and
  // drops it when another connection has written since, so the writers keep theirs warm by
  // writing on one connection.
  DbResult<PooledConnection> acquire();
  // A connection for the writer that opens a write group (one at a time: it holds the turn):
  // the connection the writers used last when it is idle, and ahead of the readers in line.
  DbResult<PooledConnection> acquire_for_writing();

  // Where the writers of this pool take their turns (see begin_write).
  WriteGate& write_gate() { return *write_gate_; }

  // One statement on a connection taken for it alone.
  DbResult<DbRows> run(std::string_view sql, const std::vector<DbParam>& params = {});

  // The program's stop, once the work in flight has had its grace: stops the statements that run
  // now on the connections lent out (DbConnection::cancel), each of which fails, and what its
  // transaction wrote is rolled back; from the first call on, no connection is lent, no writer
  // enters the write gate (those waiting give up), and every failure is told as the stop's
  // (DbError::stopping). A statement begun later on a connection already lent runs (a rollback
  // must), until the next call. Requests to the server that may wait on it are sent on threads
  // of their own, never under the pool's lock, and nobody waits for them. Gives how many
  // connections were lent out.
  std::size_t cancel_running();
  // The stop's last step: every wait for the database's answer ends at once, whatever the server
  // does (also one that no longer answers), and the connection is lost for good.
  void give_up_waits();

  // The upkeep of the change table (see item_changes.hpp) by one of the program's own at a time,
  // so that the worker's trim never meets the readers' clean-up as if it were another session's
  // hold: the trim waits for the upkeep's turn, a clean-up passes when it is taken.
  std::unique_lock<std::mutex> upkeep_turn(bool wait);

  // Connections currently open (idle or lent), for tests and diagnostics.
  std::size_t open_connections() const;
  // Callers waiting for a connection, for tests and diagnostics.
  std::size_t waiting() const;

 private:
  friend class PooledConnection;
  struct Idle {
    std::unique_ptr<DbConnection> conn;
    std::chrono::steady_clock::time_point created;
    std::chrono::steady_clock::time_point idle_since;
  };
  Pool(std::string url, Clock clock, PoolSettings settings);
  DbResult<std::unique_ptr<DbConnection>> connect() const;
  bool expired(std::chrono::steady_clock::time_point created,
               std::chrono::steady_clock::time_point now) const;
  void give_back(std::unique_ptr<DbConnection> conn, std::chrono::steady_clock::time_point created,
                 bool broken);
  DbResult<PooledConnection> take(bool writer);
  // Once per pool: the server refused a session setting the program does without (see
  // open_postgres).
  void setting_refused(std::string_view refusal) const;

  std::string url_;
  Clock clock_;
  PoolSettings settings_;
  Engine engine_ = Engine::sqlite;
  bool memory_ = false;
  bool sqlite_after_connect_ = false;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Idle> idle_;
  std::size_t open_ = 0;
  std::uint64_t next_ticket_ = 0;
  std::deque<std::uint64_t> waiters_;
  // The connections lent out, to cancel their statements; only while lent.
  std::vector<DbConnection*> lent_;
  // The connection the last write group ran on; only compared, never followed.
  const DbConnection* writers_connection_ = nullptr;

  std::shared_ptr<StopSignal> stop_ = std::make_shared<StopSignal>();
  mutable std::atomic<bool> told_setting_refused_ = false;
  std::mutex upkeep_;

  std::unique_ptr<WriteGate> write_gate_;
};

// "sqlite://{data folder}/tavro.db?mode=rwc" unless DATABASE_URL holds non-empty valid Unicode.
std::string resolve_database_url(const std::filesystem::path& data_dir);

// Opens the pool for the URL and applies the schema.
DbResult<std::shared_ptr<Pool>> connect_database(
    std::string_view url, Clock clock = {},
    ItemChangeTracking item_changes = ItemChangeTracking::recorded);

// Runs the schema statements one by one, outside any transaction.
DbResult<void> apply_schema(Pool& pool);

// Refuses a database made for the other mode; records the mode on a fresh one.
DbResult<void> check_database_mode(Pool& pool, std::string_view mode);

}  // namespace tavro
