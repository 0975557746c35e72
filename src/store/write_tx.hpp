#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "platform/clock.hpp"
#include "store/db.hpp"
#include "store/pool.hpp"
#include "store/write_gate.hpp"

namespace tavro {

// The one kind of database transaction. Writers take turns at the pool's write gate, and each
// one's first statement updates the scheduler_lock row, so every writer of the program runs
// after the one before it has committed or given up, and sees what it committed. Dropping it
// while open undoes its work. The holder reads through it, never through the pool.
class WriteTx {
 public:
  WriteTx(WriteTx&&) noexcept = default;
  WriteTx& operator=(WriteTx&&) = delete;
  WriteTx(const WriteTx&) = delete;
  WriteTx& operator=(const WriteTx&) = delete;
  ~WriteTx();

  // Ends the transaction: returns once its work is durable, or fails when it could not be
  // committed. Whatever the outcome it is no longer open afterwards.
  Result<void> commit();
  bool is_open() const { return open_; }

  Engine engine() const { return engine_; }
  const Clock& clock() const { return *clock_; }

  // A statement of the caller's own on the transaction's connection.
  DbResult<DbRows> run(std::string_view sql, const std::vector<DbParam>& params = {});

  // A write whose rows the caller does not read: on PostgreSQL it goes to the server together
  // with the next statement, so that a failure of it may show only there, failing that one.
  DbResult<void> run_later(std::string_view sql, const std::vector<DbParam>& params = {});

  // A read the caller is about to make (see DbConnection::read_ahead): on PostgreSQL it goes to
  // the server with the next statement, so that several reads cost one exchange.
  void read_ahead(std::string_view sql, const std::vector<DbParam>& params = {});

  // A statement whose failure the caller means to survive: on PostgreSQL a failed statement
  // would otherwise abort the whole transaction, so it runs under a savepoint.
  DbResult<DbRows> run_tolerated(std::string_view sql, const std::vector<DbParam>& params = {});

  // A statement that changes no item but the item `id` of `kind` (with an empty `id`: no item
  // outside `kind`), in the forms of run and run_later. The transaction tells the item's key to
  // the readers that read again only what was written (see ChangeLog); any other statement on
  // the items table leaves them unable to tell what changed.
  DbResult<DbRows> run_on_item(std::string_view kind, std::string_view id, std::string_view sql,
                               const std::vector<DbParam>& params);
  DbResult<void> run_later_on_item(std::string_view kind, std::string_view id, std::string_view sql,
                                   const std::vector<DbParam>& params);

 private:
  friend Result<WriteTx> begin_write(Pool& pool, const std::function<void(WriteTx&)>& reads_ahead);
  WriteTx(WriteGate& gate, WriteGate::Turn turn, const Clock& clock, Engine engine)
      : gate_(&gate), turn_(std::move(turn)), clock_(&clock), engine_(engine) {}

  // Notes whether `sql` may change items in ways it cannot name.
  void note(std::string_view sql);

  WriteGate* gate_;
  WriteGate::Turn turn_;
  const Clock* clock_;
  Engine engine_;
  bool open_ = true;
  WriteChanges changes_;  // what the commit tells the gate
};

Result<WriteTx> begin_write(Pool& pool);

// The same, with the reads the caller is about to make first (`reads_ahead` calls
// WriteTx::read_ahead): on PostgreSQL they go to the server together with the transaction's start
// and cost no exchange of their own.
Result<WriteTx> begin_write(Pool& pool, const std::function<void(WriteTx&)>& reads_ahead);

}  // namespace tavro
