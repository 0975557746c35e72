#include "store/write_tx.hpp"

#include "store/store_errors.hpp"

namespace tavro {

WriteTx::~WriteTx() {
  if (!open_ || !turn_) return;
  open_ = false;
  gate_->drop(turn_);
}

Result<void> WriteTx::commit() {
  if (!open_ || !turn_) return storage_error("commit of a transaction that is not open");
  open_ = false;
  if (auto r = gate_->commit(turn_); !r) {
    return storage_error(r.error());
  }
  return ok();
}

DbResult<DbRows> WriteTx::run(std::string_view sql, const std::vector<DbParam>& params) {
  if (!open_ || !turn_) return DbError{"transaction is not open"};
  return turn_.connection().run(sql, params);
}

DbResult<void> WriteTx::run_later(std::string_view sql, const std::vector<DbParam>& params) {
  if (!open_ || !turn_) return DbError{"transaction is not open"};
  return turn_.connection().run_later(sql, params);
}

void WriteTx::read_ahead(std::string_view sql, const std::vector<DbParam>& params) {
  if (!open_ || !turn_) return;
  turn_.connection().read_ahead(sql, params);
}

DbResult<DbRows> WriteTx::run_tolerated(std::string_view sql, const std::vector<DbParam>& params) {
  if (!open_ || !turn_) return DbError{"transaction is not open"};
  DbConnection& conn = turn_.connection();
  if (auto r = conn.run("SAVEPOINT tolerated", {}); !r) return r.error();
  auto r = conn.run(sql, params);
  if (!r) {
    auto undo = conn.run("ROLLBACK TO SAVEPOINT tolerated", {});
    if (!undo) return undo.error();
  }
  if (auto rel = conn.run("RELEASE SAVEPOINT tolerated", {}); !rel) return rel.error();
  return r;
}

Result<WriteTx> begin_write(Pool& pool) {
  return begin_write(pool, [](WriteTx&) {});
}

Result<WriteTx> begin_write(Pool& pool, const std::function<void(WriteTx&)>& reads_ahead) {
  WriteGate& gate = pool.write_gate();
  auto turn = gate.enter(pool);
  if (!turn) return storage_error(turn.error());
  WriteTx tx(gate, std::move(*turn), pool.clock(), pool.engine());
  // Waited for: the transaction has begun once the row is held, also against another program on
  // the same database. On PostgreSQL the gate's BEGIN and savepoint, this and the reads ahead go
  // to the server in one exchange; the reads run once the row is held.
  if (auto r = tx.run_later("UPDATE scheduler_lock SET counter=counter+1 WHERE id=1"); !r) {
    return storage_error(r.error());  // tx's destructor undoes what it began
  }
  reads_ahead(tx);
  if (auto r = tx.turn_.connection().sync(); !r) return storage_error(r.error());
  return tx;
}

}  // namespace tavro
