#include "store/own_transaction.hpp"

namespace tavro {

DbResult<bool> in_own_transaction(Pool& pool,
                                  const std::function<DbResult<bool>(DbConnection&)>& work) {
  auto conn = pool.acquire();
  if (!conn) return conn.error();
  if (auto r = (*conn)->run(pool.engine() == Engine::sqlite ? "BEGIN IMMEDIATE" : "BEGIN", {});
      !r) {
    return r.error();
  }
  auto done = work(**conn);
  if (!done || !*done) {
    if (!(*conn)->run("ROLLBACK", {})) conn->discard();
    return done;
  }
  if (auto r = (*conn)->run("COMMIT", {}); !r) {
    if ((*conn)->in_transaction() && !(*conn)->run("ROLLBACK", {})) conn->discard();
    return r.error();
  }
  return true;
}

}  // namespace tavro
