#include "store/pool.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <thread>

#include "core/log.hpp"
#include "store/postgres_connection.hpp"
#include "store/sqlite_connection.hpp"

namespace tavro {

using SteadyClock = std::chrono::steady_clock;

PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : pool_(other.pool_), conn_(std::move(other.conn_)), created_(other.created_) {
  other.pool_ = nullptr;
}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = other.pool_;
    conn_ = std::move(other.conn_);
    created_ = other.created_;
    other.pool_ = nullptr;
  }
  return *this;
}

PooledConnection::~PooledConnection() { release(); }

void PooledConnection::release() {
  if (pool_ != nullptr && conn_) pool_->give_back(std::move(conn_), created_, false);
  pool_ = nullptr;
}

void PooledConnection::discard() {
  if (pool_ != nullptr && conn_) pool_->give_back(std::move(conn_), created_, true);
  pool_ = nullptr;
}

Pool::Pool(std::string url, Clock clock, PoolSettings settings)
    : url_(std::move(url)), clock_(std::move(clock)), settings_(settings) {}

Pool::~Pool() = default;

DbResult<std::shared_ptr<Pool>> Pool::open(std::string_view url, Clock clock,
                                           std::optional<PoolSettings> settings) {
  PoolSettings s = settings.value_or(PoolSettings{});
  const bool memory = url.find(":memory:") != std::string_view::npos;
  if (!settings && memory) s.max_connections = 1;
  if (s.max_connections == 0) s.max_connections = 1;
  std::shared_ptr<Pool> pool(new Pool(std::string(url), std::move(clock), s));
  pool->memory_ = memory;
  pool->sqlite_after_connect_ = url.starts_with("sqlite:");
  const auto scheme_end = url.find(':');
  const std::string_view scheme =
      scheme_end == std::string_view::npos ? std::string_view{} : url.substr(0, scheme_end);
  if (scheme == "sqlite") {
    pool->engine_ = Engine::sqlite;
    auto target = parse_sqlite_url(url);
    if (!target) return target.error();
    // An in-memory database lives only as long as its one connection.
    if (target->path == ":memory:") {
      pool->memory_ = true;
      pool->settings_.max_connections = 1;
    }
  } else if (scheme == "postgres" || scheme == "postgresql") {
    pool->engine_ = Engine::postgres;
  } else {
    return DbError{"unsupported database URL scheme: " + std::string(scheme)};
  }
  // A writer waits for its turn and for locks no longer in all than a statement of the engine
  // would wait for a lock: SQLite's busy timeout, PostgreSQL's lock_timeout.
  //
  // On SQLite a group's commit (the sync of the log) costs as much as the work of several
  // writers, so groups are large. On PostgreSQL a commit costs less than one writer's work
  // (whose statements wait on the server), and while a large group holds its members until
  // its commit, few writers come to the gate behind it, which then stands idle until they
  // have answered their requests and come back: smaller groups let the members of one answer
  // while the next one runs.
  const bool sqlite = pool->engine_ == Engine::sqlite;
  pool->write_gate_ = std::make_unique<WriteGate>(sqlite ? kSqliteBusyTimeout : kLockWaitLimit,
                                                  sqlite ? 32 : 8, pool->stop_);
  auto first = pool->acquire();
  if (!first) return first.error();
  return pool;
}

DbResult<std::unique_ptr<DbConnection>> Pool::connect() const {
  if (engine_ == Engine::sqlite) {
    auto target = parse_sqlite_url(url_);
    if (!target) return target.error();
    return open_sqlite(*target, sqlite_after_connect_, stop_);
  }
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(settings_.acquire_timeout).count();
  PostgresSessionOptions options;
  options.connect_timeout_seconds = static_cast<int>(seconds < 2 ? 2 : seconds);
  options.writes_told_in_process = settings_.item_changes == ItemChangeTracking::told_in_process;
  options.stop = stop_;
  options.setting_refused = [this](std::string_view refusal) { setting_refused(refusal); };
  return open_postgres(url_, options);
}

void Pool::setting_refused(std::string_view refusal) const {
  if (told_setting_refused_.exchange(true)) return;
  log_event(LogLevel::info, kStoreTarget,
            "database setting not available on this server; sessions go on without it",
            {{"setting", std::string(kConnectionCheckSetting)}, {"answer", std::string(refusal)}});
}

bool Pool::expired(SteadyClock::time_point created, SteadyClock::time_point now) const {
  // The only connection of an in-memory database holds the database itself: never closed.
  return !memory_ && now - created >= settings_.max_lifetime;
}

std::size_t Pool::open_connections() const {
  std::lock_guard lock(mutex_);
  return open_;
}

std::size_t Pool::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

DbResult<PooledConnection> Pool::acquire() { return take(false); }

DbResult<PooledConnection> Pool::acquire_for_writing() { return take(true); }

DbResult<PooledConnection> Pool::take(bool writer) {
  const auto stopped = [] { return stopping_error("the program is stopping"); };
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  // Every writer waits on the one that holds the turn, and that one on its connection.
  if (writer) {
    waiters_.push_front(ticket);
  } else {
    waiters_.push_back(ticket);
  }
  const auto deadline = SteadyClock::now() + settings_.acquire_timeout;
  for (;;) {
    if (stop_->cut_off()) {
      std::erase(waiters_, ticket);
      cv_.notify_all();
      return stopped();
    }
    if (waiters_.front() == ticket) {
      const auto now = SteadyClock::now();
      std::vector<std::unique_ptr<DbConnection>> to_close;
      if (!memory_) {
        for (auto it = idle_.begin(); it != idle_.end();) {
          if (expired(it->created, now) || now - it->idle_since >= settings_.idle_timeout) {
            to_close.push_back(std::move(it->conn));
            it = idle_.erase(it);
            --open_;
          } else {
            ++it;
          }
        }
      }
      if (!idle_.empty() || open_ < settings_.max_connections) {
        waiters_.pop_front();
        cv_.notify_all();
        std::unique_ptr<DbConnection> conn;
        SteadyClock::time_point created = now;
        // Most recently used first, so that the others can reach their idle timeout.
        auto pick = idle_.empty() ? idle_.end() : std::prev(idle_.end());
        const auto writers = std::find_if(idle_.begin(), idle_.end(), [&](const Idle& i) {
          return i.conn.get() == writers_connection_;
        });
        if (writers != idle_.end()) {
          if (writer) {
            pick = writers;
          } else if (pick == writers) {
            if (idle_.size() > 1) {
              pick = std::prev(pick);
            } else if (open_ < settings_.max_connections) {
              pick = idle_.end();
            }
          }
        }
        if (pick != idle_.end()) {
          conn = std::move(pick->conn);
          created = pick->created;
          idle_.erase(pick);
        } else {
          ++open_;
        }
        lock.unlock();
        to_close.clear();
        if (conn && !conn->ping()) {
          conn.reset();
          created = SteadyClock::now();
        }
        if (!conn) {
          auto fresh = connect();
          if (!fresh) {
            lock.lock();
            --open_;
            cv_.notify_all();
            return fresh.error();
          }
          conn = std::move(*fresh);
        }
        lock.lock();
        if (writer) writers_connection_ = conn.get();
        lent_.push_back(conn.get());
        return PooledConnection(this, std::move(conn), created);
      }
    }
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout &&
        SteadyClock::now() >= deadline) {
      std::erase(waiters_, ticket);
      cv_.notify_all();
      return DbError{"pool timed out while waiting for an open connection"};
    }
  }
}

void Pool::give_back(std::unique_ptr<DbConnection> conn, SteadyClock::time_point created,
                     bool broken) {
  const auto now = SteadyClock::now();
  std::unique_lock lock(mutex_);
  std::erase(lent_, conn.get());
  // A broken in-memory connection is kept all the same: closing it would lose the database.
  if ((broken && !memory_) || expired(created, now)) {
    --open_;
    cv_.notify_all();
    lock.unlock();
    conn.reset();
    return;
  }
  idle_.push_back(Idle{std::move(conn), created, now});
  cv_.notify_all();
}

std::size_t Pool::cancel_running() {
  stop_->advance(StopStage::cut_off);
  write_gate_->refuse_waiting();
  std::vector<std::function<void()>> requests;
  std::size_t lent = 0;
  {
    // A connection stays open while it is lent, and lent_ changes under this lock alone.
    std::lock_guard lock(mutex_);
    lent = lent_.size();
    for (DbConnection* conn : lent_) {
      if (auto request = conn->cancel()) requests.push_back(std::move(request));
    }
    cv_.notify_all();
  }
  // A server that no longer answers holds a request for good: it is left to end with the
  // program.
  for (auto& request : requests) std::thread(std::move(request)).detach();
  return lent;
}

void Pool::give_up_waits() {
  stop_->advance(StopStage::given_up);
  std::lock_guard lock(mutex_);
  cv_.notify_all();
}

std::unique_lock<std::mutex> Pool::upkeep_turn(bool wait) {
  if (wait) return std::unique_lock(upkeep_);
  return std::unique_lock(upkeep_, std::try_to_lock);
}

DbResult<DbRows> Pool::run(std::string_view sql, const std::vector<DbParam>& params) {
  auto conn = acquire();
  if (!conn) return conn.error();
  return (*conn)->run(sql, params);
}

}  // namespace tavro
