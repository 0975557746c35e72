#include "store/write_tx.hpp"

#include "store/store_errors.hpp"

namespace tavro {

// Thinking that items changed where none did only costs a reader a whole read.
void WriteTx::note(std::string_view sql) {
  if (!changes_.untold && !is_plain_select(sql) && names_items_table(sql)) changes_.untold = true;
}

WriteTx::~WriteTx() {
  if (!open_ || !turn_) return;
  open_ = false;
  gate_->drop(turn_);
}

Result<void> WriteTx::commit() {
  if (!open_ || !turn_) return storage_error("commit of a transaction that is not open");
  open_ = false;
  if (auto r = gate_->commit(turn_, std::move(changes_)); !r) {
    return storage_error(r.error());
  }
  return ok();
}

DbResult<DbRows> WriteTx::run(std::string_view sql, const std::vector<DbParam>& params) {
  if (!open_ || !turn_) return DbError{"transaction is not open"};
  note(sql);
  return turn_.connection().run(sql, params);
}

DbResult<void> WriteTx::run_later(std::string_view sql, const std::vector<DbParam>& params) {
  if (!open_ || !turn_) return DbError{"transaction is not open"};
  note(sql);
  return turn_.connection().run_later(sql, params);
}

DbResult<DbRows> WriteTx::run_on_item(std::string_view kind, std::string_view id,
                                      std::string_view sql, const std::vector<DbParam>& params) {
  if (!open_ || !turn_) return DbError{"transaction is not open"};
  changes_.items.push_back({std::string(kind), std::string(id)});
  return turn_.connection().run(sql, params);
}

DbResult<void> WriteTx::run_later_on_item(std::string_view kind, std::string_view id,
                                          std::string_view sql,
                                          const std::vector<DbParam>& params) {
  if (!open_ || !turn_) return DbError{"transaction is not open"};
  changes_.items.push_back({std::string(kind), std::string(id)});
  return turn_.connection().run_later(sql, params);
}

void WriteTx::read_ahead(std::string_view sql, const std::vector<DbParam>& params) {
  if (!open_ || !turn_) return;
  turn_.connection().read_ahead(sql, params);
}

DbResult<DbRows> WriteTx::run_tolerated(std::string_view sql, const std::vector<DbParam>& params) {
  if (!open_ || !turn_) return DbError{"transaction is not open"};
  note(sql);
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
