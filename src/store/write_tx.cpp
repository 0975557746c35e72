#include "store/write_tx.hpp"

#include "store/store_errors.hpp"

namespace tavro {

WriteTx::~WriteTx() {
  if (!open_ || !conn_) return;
  open_ = false;
  // A connection whose rollback failed is in an unknown state: it must not serve anyone else.
  if (!conn_->run("ROLLBACK", {})) conn_.discard();
}

Result<void> WriteTx::commit() {
  if (!open_ || !conn_) return storage_error("commit of a transaction that is not open");
  open_ = false;
  auto r = conn_->run("COMMIT", {});
  if (!r) {
    // SQLite keeps the transaction open after some failed commits (busy); end it here.
    if (!conn_->run("ROLLBACK", {}) && conn_->engine() == Engine::sqlite) conn_.discard();
    conn_ = PooledConnection{};
    return storage_error(r.error());
  }
  // The connection goes back now: a holder that goes on to read through the pool (an enqueued
  // sync, an answer) would otherwise hold two, and a pool of one would wait on itself.
  conn_ = PooledConnection{};
  return ok();
}

DbResult<DbRows> WriteTx::run(std::string_view sql, const std::vector<DbParam>& params) {
  if (!open_ || !conn_) return DbError{"transaction is not open"};
  return conn_->run(sql, params);
}

DbResult<DbRows> WriteTx::run_tolerated(std::string_view sql, const std::vector<DbParam>& params) {
  if (!open_ || !conn_) return DbError{"transaction is not open"};
  if (auto r = conn_->run("SAVEPOINT tolerated", {}); !r) return r.error();
  auto r = conn_->run(sql, params);
  if (!r) {
    auto undo = conn_->run("ROLLBACK TO SAVEPOINT tolerated", {});
    if (!undo) return undo.error();
  }
  if (auto rel = conn_->run("RELEASE SAVEPOINT tolerated", {}); !rel) return rel.error();
  return r;
}

Result<WriteTx> begin_write(Pool& pool) {
  auto conn = pool.acquire();
  if (!conn) return storage_error(conn.error());
  // SQLite takes the write lock at once: a deferred transaction that reads first could find its
  // snapshot stale when it comes to write, and fail instead of waiting its turn.
  const std::string_view begin = pool.engine() == Engine::sqlite ? "BEGIN IMMEDIATE" : "BEGIN";
  if (auto r = (*conn)->run(begin, {}); !r) return storage_error(r.error());
  WriteTx tx(std::move(*conn), &pool.clock());
  if (auto r = tx.run("UPDATE scheduler_lock SET counter=counter+1 WHERE id=1"); !r) {
    return storage_error(r.error());  // tx's destructor rolls back
  }
  return tx;
}

}  // namespace tavro
