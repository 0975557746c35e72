#include "store/operation_items.hpp"

#include <algorithm>
#include <utility>

#include "store/store_errors.hpp"

namespace tavro {

namespace {

// The kind is written out, not bound: the partial index only serves a query whose condition
// names it, and the status expression must be the index's own, byte for byte. No ORDER BY: the
// planner would walk the primary key in id order, over every operation, to avoid a sort; the
// few rows found are sorted here.
constexpr std::string_view kByStatusSqlite =
    "SELECT id,body FROM items WHERE kind='operation' AND json_extract(body,'$.status')=$1";
constexpr std::string_view kByStatusPostgres =
    "SELECT id,body FROM items WHERE kind='operation' AND ((body::jsonb)->>'status')=$1";

constexpr std::string_view by_status_sql(Engine engine) {
  return engine == Engine::sqlite ? kByStatusSqlite : kByStatusPostgres;
}

// Bytewise id order, as the other listings give.
Result<std::vector<std::string>> bodies_of(DbResult<DbRows> rows) {
  if (!rows) return storage_error(rows.error());
  std::vector<std::pair<std::string, std::string>> found;
  found.reserve(rows->rows.size());
  for (auto& row : rows->rows) {
    if (row.values.size() != 2) return storage_error("operation listing without id and body");
    auto* id = std::get_if<std::string>(&row.values[0]);
    auto* body = std::get_if<std::string>(&row.values[1]);
    if (id == nullptr) return storage_error(row.text(0).error());
    if (body == nullptr) return storage_error(row.text(1).error());
    found.emplace_back(std::move(*id), std::move(*body));
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  out.reserve(found.size());
  for (auto& [id, body] : found) out.push_back(std::move(body));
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
