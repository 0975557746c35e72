#include "store/write_gate.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "store/pool.hpp"

namespace tavro {

namespace {

constexpr std::string_view kMark = "SAVEPOINT writer";
constexpr std::string_view kKeep = "RELEASE SAVEPOINT writer";
constexpr std::string_view kUndo = "ROLLBACK TO SAVEPOINT writer";

using SteadyClock = std::chrono::steady_clock;

}  // namespace

struct WriteGate::Group {
  Group(Pool& p, PooledConnection c) : pool(p), conn(std::move(c)) {}
  Pool& pool;
  PooledConnection conn;
  bool checkpoint_due = false;        // the commit grew the log past the mark (see leave)
  std::size_t members = 0;            // writers whose work the transaction holds
  std::vector<WriteChanges> changes;  // what each of them changed, in order
  // The earliest deadline among them: each is owed its answer by then.
  std::optional<SteadyClock::time_point> answer_by;
  std::optional<DbError> failure;  // set once the transaction cannot be committed
  // The members waiting for the commit sleep here, on a lock of their own: all of them wake at
  // once, and on the gate's lock they would hold up the writer that has the turn.
  std::mutex settled_mutex;
  bool settled = false;  // committed or rolled back; the members may go
  std::condition_variable settled_cv;
};

struct WriteGate::Waiter {
  std::condition_variable cv;
  bool granted = false;  // the turn was handed to this writer
};

DbConnection& WriteGate::Turn::connection() const { return *group_->conn; }

WriteGate::WriteGate(std::chrono::milliseconds bound, std::size_t max_members,
                     std::shared_ptr<const StopSignal> stop)
    : bound_(bound), max_members_(max_members), stop_(std::move(stop)) {}

WriteGate::~WriteGate() = default;

std::size_t WriteGate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

std::uint64_t WriteGate::commits() const {
  std::lock_guard lock(mutex_);
  return commits_;
}

std::uint64_t WriteGate::changes_told() const {
  std::lock_guard lock(mutex_);
  return changes_.writes();
}

std::optional<std::vector<ItemKey>> WriteGate::changes_since(std::uint64_t from,
                                                             std::uint64_t to) const {
  std::lock_guard lock(mutex_);
  return changes_.since(from, to);
}

std::chrono::milliseconds WriteGate::lock_wait_left(
    SteadyClock::time_point deadline, std::optional<SteadyClock::time_point> answer_by) {
  const auto until = std::min(deadline, answer_by.value_or(deadline));
  return std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now());
}

void WriteGate::pass_turn() {
  if (waiters_.empty()) {
    held_ = false;
    return;
  }
  // The turn goes straight to the next writer: nobody can take it in between, and a writer
  // that has been handed it no longer times out.
  Waiter* next = waiters_.front();
  waiters_.pop_front();
  next->granted = true;
  next->cv.notify_one();  // under the mutex: the waiter's condition lives on its stack
}

void WriteGate::refuse_waiting() {
  std::lock_guard lock(mutex_);
  for (Waiter* waiter : waiters_) waiter->cv.notify_one();
}

void WriteGate::release_turn() {
  std::lock_guard lock(mutex_);
  pass_turn();
}

DbResult<WriteGate::Turn> WriteGate::enter(Pool& pool) {
  const auto deadline = SteadyClock::now() + bound_;
  const auto stopped = [this] { return stop_ && stop_->cut_off(); };
  std::shared_ptr<Group> group;
  {
    std::unique_lock lock(mutex_);
    if (stopped()) return stopping_error("the program is stopping");
    if (held_ || !waiters_.empty()) {
      Waiter self;
      waiters_.push_back(&self);
      if (log_enabled(LogLevel::debug, kStoreTarget)) {
        log_event(LogLevel::debug, kStoreTarget, "writer waits for its turn",
                  {{"ahead", std::to_string(waiters_.size() - 1 + (held_ ? 1 : 0))}});
      }
      if (!self.cv.wait_until(lock, deadline, [&] { return self.granted || stopped(); }) ||
          !self.granted) {
        // Still queued (a writer handed the turn is no longer), so nobody left a group open
        // counting on this one.
        std::erase(waiters_, &self);
        if (stopped()) return stopping_error("the program is stopping");
        return DbError{"timed out waiting for the turn to write",
                       "the program's own writer ahead of it"};
      }
    } else {
      held_ = true;
    }
    group = open_;
    // Handed the turn as the stop came to its cut-off: no writer goes in after it.
    if (!group && stopped()) {
      pass_turn();
      return stopping_error("the program is stopping");
    }
  }
  if (group && stopped()) {
    // A group handed on before the cut-off: it ends here, its members' work committed as any
    // group's is, and the turn goes on.
    (void)leave(group, deadline, std::nullopt, std::nullopt);
    return stopping_error("the program is stopping");
  }

  // SQLite rolls a whole transaction back on some failures (a full disk, an I/O error): the
  // members before have lost their work, and a savepoint now would begin a transaction of its
  // own.
  if (group && !group->conn->in_transaction()) {
    group->failure = DbError{"the transaction of the write group ended unexpectedly"};
    close(group);
    group.reset();
  }
  if (!group) {
    auto conn = pool.acquire_for_writing();
    if (!conn) {
      release_turn();
      return conn.error();
    }
    // SQLite waits for its one lock in the BEGIN, and for none after it.
    if (pool.engine() == Engine::sqlite) {
      (void)(*conn)->limit_lock_wait(lock_wait_left(deadline, std::nullopt));
    }
    // SQLite takes the write lock at once: a deferred transaction that reads first could find
    // its snapshot stale when it comes to write, and fail instead of waiting its turn.
    const std::string_view begin = pool.engine() == Engine::sqlite ? "BEGIN IMMEDIATE" : "BEGIN";
    if (auto r = (*conn)->run_later(begin, {}); !r) {
      conn = PooledConnection{};
      release_turn();
      return r.error();
    }
    group = std::make_shared<Group>(pool, std::move(*conn));
    std::lock_guard lock(mutex_);
    open_ = group;
  }
  auto marked = group->conn->run_later(kMark, {});
  // PostgreSQL waits for the locks of rows, in any statement of the writer's.
  if (marked && pool.engine() == Engine::postgres) {
    marked = group->conn->limit_lock_wait(lock_wait_left(deadline, group->answer_by));
  }
  if (!marked) {
    group->failure = marked.error();
    close(group);
    release_turn();
    return marked.error();
  }
  return Turn(std::move(group), deadline);
}

DbResult<void> WriteGate::commit(Turn& turn, WriteChanges changes) {
  auto group = std::move(turn.group_);
  const auto deadline = turn.deadline_;
  DbConnection& conn = *group->conn;
  // A transaction that ended under the writer (SQLite rolls back on some failures) has lost
  // the savepoint too, so keeping fails here.
  if (auto r = conn.run(kKeep, {}); !r) {
    // PostgreSQL refuses to keep work after a failed statement: undo it, the group goes on.
    if (!conn.run(kUndo, {}) || !conn.run(kKeep, {})) group->failure = r.error();
    return leave(group, deadline, std::nullopt, r.error());
  }
  return leave(group, deadline, std::move(changes), std::nullopt);
}

void WriteGate::drop(Turn& turn) {
  auto group = std::move(turn.group_);
  if (!group) return;
  DbConnection& conn = *group->conn;
  auto undone = conn.run(kUndo, {});
  if (undone) undone = conn.run(kKeep, {});
  if (!undone) {
    // The members before lose their work with this one: they are told so when they wake, as
    // the stop's where the stop is why.
    DbError failure{"the work of a writer could not be undone alone"};
    failure.stopping = undone.error().stopping;
    group->failure = std::move(failure);
  }
  (void)leave(group, turn.deadline_, std::nullopt, std::nullopt);
}

DbResult<void> WriteGate::leave(const std::shared_ptr<Group>& group,
                                SteadyClock::time_point deadline, std::optional<WriteChanges> kept,
                                std::optional<DbError> failure) {
  std::unique_lock lock(mutex_);
  if (kept) {
    group->members += 1;
    group->changes.push_back(std::move(*kept));
    group->answer_by = std::min(group->answer_by.value_or(deadline), deadline);
  }
  // What this writer saw may be work of members before it that is not yet durable: it is not
  // answered before that work is, unless there was none.
  const bool saw_work = group->members > 0;
  // The next member would have less than half a bound for a lock: it opens a group of its own.
  const bool time_left = !group->answer_by || *group->answer_by - SteadyClock::now() > bound_ / 2;
  // From the stop's cut-off no writer goes in, so none is handed the group.
  const bool stopped = stop_ && stop_->cut_off();
  const bool hand_on = !group->failure && !waiters_.empty() && group->members < max_members_ &&
                       time_left && !stopped;
  if (hand_on) {
    pass_turn();
    lock.unlock();
    if (saw_work) {
      std::unique_lock settled(group->settled_mutex);
      group->settled_cv.wait(settled, [&] { return group->settled; });
    }
  } else {
    lock.unlock();
    close(group);
    lock.lock();
    pass_turn();
    lock.unlock();
    if (group->checkpoint_due) checkpoint(group->pool);
  }
  if (failure) return std::move(*failure);
  if (saw_work && group->failure) return *group->failure;
  return {};
}

void WriteGate::checkpoint(Pool& pool) {
  // On a reader's connection, so that the writers' keeps its pages. PASSIVE copies what no
  // reader still needs and waits for nobody; the writers go on meanwhile. Failing, or busy with
  // another checkpoint, it leaves the log as long as it is and a later commit asks again.
  auto conn = pool.acquire();
  if (conn) (void)(*conn)->run("PRAGMA wal_checkpoint(PASSIVE)", {});
}

void WriteGate::close(const std::shared_ptr<Group>& group) {
  bool committed = false;
  bool commit_tried = false;
  if (group->conn) {
    if (group->members > 0 && !group->failure) {
      commit_tried = true;
      auto r = group->conn->run("COMMIT", {});
      committed = r.has_value();
      if (!r) group->failure = r.error();
    }
    if (group->members == 0 || group->failure) {
      // A connection whose rollback failed is in an unknown state: it must not serve anyone.
      if (group->conn->in_transaction() && !group->conn->run("ROLLBACK", {})) {
        group->conn.discard();
      }
    }
    group->checkpoint_due = committed && group->conn->take_checkpoint_due();
    // The connection goes back before the members wake: a pool of one would otherwise keep a
    // member that reads next waiting on itself.
    group->conn = PooledConnection{};
  }
  {
    std::lock_guard lock(mutex_);
    if (committed) {
      ++commits_;
      for (auto& changes : group->changes) changes_.add(std::move(changes));
    } else if (commit_tried) {
      // A COMMIT whose answer was lost may have committed all the same: readers are told that
      // something changed, without knowing what.
      changes_.add(WriteChanges{{}, true});
    }
    if (open_ == group) open_.reset();
  }
  std::lock_guard settled(group->settled_mutex);
  group->settled = true;
  group->settled_cv.notify_all();
}

}  // namespace tavro
