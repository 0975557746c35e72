#include "store/operation_items.hpp"

#include "store/item_rows.hpp"

namespace tavro {

namespace {

// The kind is written out, not bound: the partial index only serves a query whose condition
// names it, and the status expression must be the index's own, byte for byte.
constexpr std::string_view kByStatusSqlite =
    "SELECT id,body FROM items WHERE kind='operation' AND json_extract(body,'$.status')=$1";
constexpr std::string_view kByStatusPostgres =
    "SELECT id,body FROM items WHERE kind='operation' AND ((body::jsonb)->>'status')=$1";

constexpr std::string_view by_status_sql(Engine engine) {
  return engine == Engine::sqlite ? kByStatusSqlite : kByStatusPostgres;
}

}  // namespace

Result<std::vector<std::string>> list_operation_texts_by_status(Pool& pool,
                                                                std::string_view status) {
  return bodies_in_id_order(pool.run(by_status_sql(pool.engine()), {status}));
}

Result<std::vector<std::string>> list_operation_texts_by_status(WriteTx& tx,
                                                                std::string_view status) {
  return bodies_in_id_order(tx.run(by_status_sql(tx.engine()), {status}));
}

}  // namespace tavro
