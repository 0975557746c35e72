#include "store/sqlite_connection.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "platform/path_text.hpp"
#include "platform/private_files.hpp"

namespace tavro {

namespace {

// Bytewise order under the name "C", so that `COLLATE "C"` means the same on both engines.
int compare_bytes(void*, int len_a, const void* a, int len_b, const void* b) {
  const int n = std::memcmp(a, b, static_cast<std::size_t>(len_a < len_b ? len_a : len_b));
  if (n != 0) return n;
  return len_a < len_b ? -1 : (len_a > len_b ? 1 : 0);
}

// Statements are prepared once per connection and kept: the program runs a few dozen texts
// over and over, and preparing one costs more than running it.
class SqliteConnection final : public DbConnection {
 public:
  // The connection's own log hook replaces SQLite's automatic checkpoint, which would copy the
  // log back inside the COMMIT of whichever writer went past the mark while the next writers
  // wait for the turn (see take_checkpoint_due). Without a write-ahead log it is never called.
  // `busy_timeout`: how long a statement waits for a lock another connection holds (none
  // without).
  SqliteConnection(sqlite3* db, std::chrono::milliseconds busy_timeout,
                   std::shared_ptr<const StopSignal> stop)
      : db_(db), busy_limit_(busy_timeout), own_busy_limit_(busy_timeout), stop_(std::move(stop)) {
    sqlite3_wal_hook(db_, &SqliteConnection::on_commit, this);
    sqlite3_busy_handler(db_, &SqliteConnection::on_busy, this);
  }
  ~SqliteConnection() override {
    for (auto& [_, cached] : statements_) sqlite3_finalize(cached.stmt);
    sqlite3_close_v2(db_);
  }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  Engine engine() const override { return Engine::sqlite; }

  bool ping() override { return db_ != nullptr; }

  // A statement interrupted inside a transaction rolls the whole transaction back. A wait for
  // another connection's lock is no statement SQLite interrupts: the busy handler ends it once
  // the stop has come to its cut-off.
  std::function<void()> cancel() override {
    sqlite3_interrupt(db_);
    return {};
  }

  bool in_transaction() const override { return sqlite3_get_autocommit(db_) == 0; }

  bool take_checkpoint_due() override {
    const bool due = log_frames_ >= kCheckpointFrames;
    log_frames_ = 0;
    return due;
  }

  DbResult<void> limit_lock_wait(std::chrono::milliseconds limit) override {
    busy_limit_ = std::max(limit, std::chrono::milliseconds(1));
    lock_wait_limited_ = true;
    return {};
  }

  DbResult<DbRows> run(std::string_view sql, const std::vector<DbParam>& params) override {
    auto out = step(sql, params);
    // The limit lasts as long as the transaction: a failed start ends it at once.
    if (lock_wait_limited_ && sqlite3_get_autocommit(db_) != 0) {
      busy_limit_ = own_busy_limit_;
      lock_wait_limited_ = false;
    }
    return told_as_stop(std::move(out), stop_.get());
  }

 private:
  DbResult<DbRows> step(std::string_view sql, const std::vector<DbParam>& params) {
    auto prepared = statement(sql);
    if (!prepared) return prepared.error();
    Cached& cached = **prepared;
    if (cached.stmt == nullptr) return DbRows{};  // empty statement text
    // Whatever happens below, the statement is left reset and unbound for its next use.
    struct Reset {
      sqlite3_stmt* stmt;
      ~Reset() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
      }
    } reset{cached.stmt};
    sqlite3_stmt* stmt = cached.stmt;
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int index = cached.slot(i);
      if (index == 0) continue;
      int rc = SQLITE_OK;
      if (const auto* s = std::get_if<std::string_view>(&params[i])) {
        rc = sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      } else {
        rc = sqlite3_bind_int64(stmt, index, std::get<std::int64_t>(params[i]));
      }
      if (rc != SQLITE_OK) return error();
    }
    DbRows out;
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return error();
      DbRow row;
      const int columns = sqlite3_column_count(stmt);
      row.values.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_INTEGER:
            row.values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c)));
            break;
          case SQLITE_FLOAT:
            row.values.emplace_back(sqlite3_column_double(stmt, c));
            break;
          case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            row.values.emplace_back(
                std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
            break;
          }
          default:
            // Blobs are not text: readers that want text fail on them as on null.
            row.values.emplace_back(std::monostate{});
        }
      }
      out.rows.push_back(std::move(row));
    }
    out.affected = sqlite3_changes64(db_);
    return out;
  }

  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    std::vector<int> slots;  // the index of $1, $2, ... in the statement (0: not used)

    int slot(std::size_t i) {
      while (slots.size() <= i) {
        const std::string name = "$" + std::to_string(slots.size() + 1);
        slots.push_back(sqlite3_bind_parameter_index(stmt, name.c_str()));
      }
      return slots[i];
    }
  };

  DbResult<Cached*> statement(std::string_view sql) {
    if (auto it = statements_.find(sql); it != statements_.end()) return &it->second;
    // Texts built at run time (few, and none per request) could otherwise grow it without end.
    if (statements_.size() >= kMaxStatements) {
      for (auto& [_, cached] : statements_) sqlite3_finalize(cached.stmt);
      statements_.clear();
    }
    Cached cached;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &cached.stmt, nullptr) != SQLITE_OK) {
      return error();
    }
    return &statements_.emplace(std::string(sql), std::move(cached)).first->second;
  }

  DbError error() const {
    DbError e{sqlite3_errmsg(db_)};
    // The busy timeout ran out: another connection to the file holds its write lock. SQLite
    // cannot tell whose it is.
    if ((sqlite3_extended_errcode(db_) & 0xff) == SQLITE_BUSY) {
      e.lock_wait = true;
      e.holder = "another connection to the database file";
    }
    return e;
  }

  // Waits for another connection's lock (a process beside the program, the sqlite3 shell) as
  // SQLite's own busy timeout would, in short sleeps, and gives up at once when the program's
  // stop comes to its cut-off: SQLite's interrupt does not reach a busy wait.
  static int on_busy(void* self, int count) {
    auto* conn = static_cast<SqliteConnection*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) {
      conn->busy_since_ = now;
      if (log_enabled(LogLevel::debug, kStoreTarget)) {
        log_event(LogLevel::debug, kStoreTarget,
                  "waiting for another connection's lock on the database file");
      }
    }
    if (conn->stop_ && conn->stop_->cut_off()) return 0;
    const auto waited = now - conn->busy_since_;
    if (waited >= conn->busy_limit_) return 0;
    // SQLite's own steps, at most 50 ms, so that a stop is seen soon.
    static constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50};
    const auto step = std::chrono::milliseconds(
        kSteps[std::min<std::size_t>(static_cast<std::size_t>(count), std::size(kSteps) - 1)]);
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(step, conn->busy_limit_ - waited));
    return 1;
  }

  static int on_commit(void* self, sqlite3* /*db*/, const char* /*schema*/, int frames) {
    static_cast<SqliteConnection*>(self)->log_frames_ = frames;
    return SQLITE_OK;
  }

  static constexpr std::size_t kMaxStatements = 200;
  // SQLite's own mark for its automatic checkpoint.
  static constexpr int kCheckpointFrames = 1000;

  sqlite3* db_;
  std::chrono::milliseconds busy_limit_;      // how long a statement waits for a lock now
  std::chrono::milliseconds own_busy_limit_;  // the connection's own busy timeout
  std::chrono::steady_clock::time_point busy_since_{};
  bool lock_wait_limited_ = false;  // a shorter one holds until the transaction ends
  std::shared_ptr<const StopSignal> stop_;
  int log_frames_ = 0;  // pages in the write-ahead log after this connection's last commit
  std::map<std::string, Cached, std::less<>> statements_;
};

}  // namespace

DbResult<SqliteTarget> parse_sqlite_url(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("sqlite://")) {
    rest = url.substr(9);
  } else if (url.starts_with("sqlite:")) {
    rest = url.substr(7);
  } else {
    return DbError{"not an SQLite URL: " + std::string(url)};
  }
  std::string_view query;
  if (const auto q = rest.rfind('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  SqliteTarget target;
  target.path = std::string(rest);
  target.open_flags = SQLITE_OPEN_READWRITE;
  bool memory = rest == ":memory:" || rest.empty();
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair == "mode=rwc") {
      target.open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    } else if (pair == "mode=rw") {
      target.open_flags = SQLITE_OPEN_READWRITE;
    } else if (pair == "mode=ro") {
      target.open_flags = SQLITE_OPEN_READONLY;
    } else if (pair == "mode=memory") {
      memory = true;
    } else if (pair.starts_with("mode=")) {
      return DbError{"unknown SQLite open mode: " + std::string(pair.substr(5))};
    }
  }
  if (memory) {
    target.path = ":memory:";
    target.open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  }
  return target;
}

namespace {

// The database holds password hashes, token digests and queued mails: a new file is made
// readable by its owner alone. SQLite gives its -wal and -shm files the mode of this one.
DbResult<void> create_database_file(const std::string& path) {
  if (auto failure = create_private_file(path_from_text(path))) {
    return DbError{"unable to open database file: " + *failure};
  }
  return {};
}

}  // namespace

DbResult<std::unique_ptr<DbConnection>> open_sqlite(const SqliteTarget& target, bool busy_timeout,
                                                    std::shared_ptr<const StopSignal> stop) {
  // Settings of the library itself, made once before its first use. Without the memory
  // statistics no allocation takes the library's one global lock, which every connection of
  // every thread would otherwise meet; savepoint journals stay in memory rather than spilling
  // to a temporary file past 64 KiB (a write group keeps the pages each member changes).
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, -1);
    return true;
  }();
  (void)configured;
  const bool in_memory = target.path == ":memory:" || target.path.empty();
  if (!in_memory && (target.open_flags & SQLITE_OPEN_CREATE) != 0) {
    if (auto r = create_database_file(target.path); !r) return r.error();
  }
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(target.path.c_str(), &db, target.open_flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    DbError e{db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    sqlite3_close_v2(db);
    return e;
  }
  sqlite3_extended_result_codes(db, 1);
  std::unique_ptr<DbConnection> conn = std::make_unique<SqliteConnection>(
      db, busy_timeout ? kSqliteBusyTimeout : std::chrono::milliseconds{0}, std::move(stop));
  if (sqlite3_create_collation_v2(db, "C", SQLITE_UTF8, nullptr, &compare_bytes, nullptr) !=
      SQLITE_OK) {
    return DbError{sqlite3_errmsg(db)};
  }
  // Write-ahead logging lets readers go on while a writer commits; FULL syncs the log at every
  // commit, so an answered write survives a power cut.
  if (!in_memory && (target.open_flags & SQLITE_OPEN_READONLY) == 0) {
    if (auto r = conn->run("PRAGMA journal_mode=WAL", {}); !r) return r.error();
    if (auto r = conn->run("PRAGMA synchronous=FULL", {}); !r) return r.error();
  }
  return conn;
}

}  // namespace tavro
