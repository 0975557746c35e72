/*
 * Borrows one pooled connection and runs the caller's work inside a transaction begun on it. It
 * commits when the work answers true and rolls back on false or on any failure. A connection whose
 * rollback fails is discarded rather than returned.
 */
#include "store/own_transaction.hpp"

namespace tavro {

DbResult<bool> in_own_transaction(Pool& pool,
                                  const std::function<DbResult<bool>(DbConnection&)>& work,
                                  std::optional<std::chrono::milliseconds> lock_wait,
                                  TransactionUse use) {
  auto conn = pool.acquire();
  if (!conn) return conn.error();
  const bool reads = use == TransactionUse::reads;
  // SQLite's BEGIN IMMEDIATE takes the write lock at once, instead of at the first write.
  const std::string_view begin = pool.engine() == Engine::sqlite
                                     ? (reads ? "BEGIN" : "BEGIN IMMEDIATE")
                                     : (reads ? "BEGIN READ ONLY" : "BEGIN");
  // Sent with the work's first statement: the limit costs no exchange of its own.
  auto begun = (*conn)->run_later(begin, {});
  if (begun && lock_wait) begun = (*conn)->limit_lock_wait(*lock_wait);
  // A failed begin takes the same rollback path as failed work.
  auto done = begun ? work(**conn) : DbResult<bool>(begun.error());
  if (!done || !*done) {
    // The rollback is sent only while a transaction is open. If it fails, the connection's state
    // is unknown, so the pool closes it.
    if ((*conn)->in_transaction() && !(*conn)->run("ROLLBACK", {})) conn->discard();
    return done;
  }
  if (auto r = (*conn)->run("COMMIT", {}); !r) {
    if ((*conn)->in_transaction() && !(*conn)->run("ROLLBACK", {})) conn->discard();
    return r.error();
  }
  return true;
}

}  // namespace tavro
