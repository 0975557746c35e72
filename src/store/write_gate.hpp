#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "store/change_log.hpp"
#include "store/db.hpp"

namespace tavro {

class Pool;
class PooledConnection;

// The writers of one pool take turns here, first come first served, so that none of them waits
// in the database's own lock (SQLite's busy handler sleeps and retries rather than handing the
// lock on in turn).
//
// Writers that follow one another closely share one database transaction, a group: each
// writer's work sits under a savepoint of its own, so a writer that gives up undoes only its own
// work. When a writer finishes while others wait, it leaves the group open for them and waits;
// the writer that finds nobody behind it (or a full group) commits the group, making the work of
// all its members durable with one sync. A member's commit returns only once that commit is on
// disk, and fails if it failed.
//
// No writer waits longer than the gate's bound in all for another's lock, be it one another
// session holds or the turn held by a writer that waits for one: from its arrival a writer has
// that long to get its turn, and what is left caps its statements' waits for locks. A member
// whose work the group holds waits for the commit, so the members after it wait for locks no
// longer than it has left; a group that has little of that left is committed rather than handed
// on. A writer that runs out fails as a lock wait.
class WriteGate {
 public:
  struct Group;

  // What one writer holds from its turn to its end: the group it joined, whose transaction its
  // statements run in.
  class Turn {
   public:
    Turn() = default;
    DbConnection& connection() const;
    explicit operator bool() const { return group_ != nullptr; }

   private:
    friend class WriteGate;
    Turn(std::shared_ptr<Group> group, std::chrono::steady_clock::time_point deadline)
        : group_(std::move(group)), deadline_(deadline) {}
    std::shared_ptr<Group> group_;
    std::chrono::steady_clock::time_point deadline_{};  // its arrival plus the bound
  };

  // `bound`: how long a writer may wait in all for its turn and for locks (the engine's limit on
  // a lock wait). `max_members`: the most writers whose work one group carries. `stop`: the
  // program's stop as the pool sees it; from its cut-off no writer enters.
  WriteGate(std::chrono::milliseconds bound, std::size_t max_members,
            std::shared_ptr<const StopSignal> stop = nullptr);
  ~WriteGate();
  WriteGate(const WriteGate&) = delete;
  WriteGate& operator=(const WriteGate&) = delete;

  // Waits for the turn, joins the open group or opens one on a connection of `pool`, and marks
  // where this writer's work begins.
  DbResult<Turn> enter(Pool& pool);

  // Keeps the writer's work in its group and returns once the group's commit is durable, or
  // fails when the work or the group could not be committed. `changes` tells which items the
  // work changed; once the group's commit is visible they go to the change log.
  DbResult<void> commit(Turn& turn, WriteChanges changes = {{}, true});

  // Undoes the writer's work alone and ends its turn.
  void drop(Turn& turn);

  // The program's stop has come to its cut-off: the writers waiting for their turn give up at
  // once, as every writer that comes later does.
  void refuse_waiting();

  // Writers waiting for their turn, and groups committed so far: for tests and diagnostics.
  std::size_t waiting() const;
  std::uint64_t commits() const;

  // The writers told to the change log so far (see ChangeLog::writes). Every one of them had
  // committed, and its work was visible, before it was counted.
  std::uint64_t changes_told() const;
  // The items changed by the told writers after the first `from` up to writer `to` (see
  // ChangeLog::since).
  std::optional<std::vector<ItemKey>> changes_since(std::uint64_t from, std::uint64_t to) const;

 private:
  struct Waiter;

  // Ends the turn of the writer in `group` whose bound runs out at `deadline`; `kept` tells
  // whether its work stayed in the group.
  DbResult<void> leave(const std::shared_ptr<Group>& group,
                       std::chrono::steady_clock::time_point deadline,
                       std::optional<WriteChanges> kept, std::optional<DbError> failure);
  // Commits (or, with no member, rolls back) the group's transaction and wakes its members.
  void close(const std::shared_ptr<Group>& group);
  // Copies the write-ahead log back into the database file: done by the writer that committed
  // a group, once it has handed the turn on.
  static void checkpoint(Pool& pool);
  void release_turn();
  // How long a writer whose bound runs out at `deadline` may still wait for a lock, in a group
  // whose members are owed their answer by `answer_by`.
  static std::chrono::milliseconds lock_wait_left(
      std::chrono::steady_clock::time_point deadline,
      std::optional<std::chrono::steady_clock::time_point> answer_by);
  // Gives the turn to the first waiting writer, waking that one alone, or frees it. With the
  // mutex held.
  void pass_turn();

  std::chrono::milliseconds bound_;
  std::size_t max_members_;
  std::shared_ptr<const StopSignal> stop_;
  mutable std::mutex mutex_;
  bool held_ = false;  // a writer has the turn (running its work or closing a group)
  // In order of arrival; each sleeps on its own condition, so handing the turn on wakes one
  // thread rather than every writer in the queue.
  std::deque<Waiter*> waiters_;
  std::shared_ptr<Group> open_;  // the group whose transaction is open, if any
  std::uint64_t commits_ = 0;
  ChangeLog changes_;
};

}  // namespace tavro
