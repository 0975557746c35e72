#include "store/operation_items.hpp"

#include "store/store_errors.hpp"

namespace tavro {

namespace {

// The kind is written out, not bound: the partial index only serves a query whose condition
// names it, and the status expression must be the index's own, byte for byte.
constexpr std::string_view kByStatusSqlite =
    "SELECT body FROM items WHERE kind='operation' AND json_extract(body,'$.status')=$1 ORDER BY "
    "id";
constexpr std::string_view kByStatusPostgres =
    "SELECT body FROM items WHERE kind='operation' AND ((body::jsonb)->>'status')=$1 ORDER BY id "
    "COLLATE \"C\"";

constexpr std::string_view by_status_sql(Engine engine) {
  return engine == Engine::sqlite ? kByStatusSqlite : kByStatusPostgres;
}

Result<std::vector<std::string>> bodies_of(DbResult<DbRows> rows) {
  if (!rows) return storage_error(rows.error());
  std::vector<std::string> out;
  out.reserve(rows->rows.size());
  for (auto& row : rows->rows) {
    auto* text = row.values.empty() ? nullptr : std::get_if<std::string>(&row.values.front());
    if (text == nullptr) return storage_error(row.text(0).error());
    out.push_back(std::move(*text));
  }
  return out;
}

}  // namespace

Result<std::vector<std::string>> list_operation_texts_by_status(Pool& pool,
                                                                std::string_view status) {
  return bodies_of(pool.run(by_status_sql(pool.engine()), {status}));
}

Result<std::vector<std::string>> list_operation_texts_by_status(WriteTx& tx,
                                                                std::string_view status) {
  return bodies_of(tx.run(by_status_sql(tx.engine()), {status}));
}

}  // namespace tavro
