#include "store/item_rows.hpp"

#include <algorithm>
#include <utility>

#include "store/store_errors.hpp"

namespace tavro {

Result<std::vector<std::string>> bodies_in_id_order(DbResult<DbRows> rows) {
  if (!rows) return storage_error(rows.error());
  std::vector<std::pair<std::string, std::string>> found;
  found.reserve(rows->rows.size());
  for (auto& row : rows->rows) {
    if (row.values.size() != 2) return storage_error("item listing without id and body");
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

Result<std::vector<std::string>> bodies_in_row_order(DbResult<DbRows> rows) {
  if (!rows) return storage_error(rows.error());
  std::vector<std::string> out;
  out.reserve(rows->rows.size());
  for (auto& row : rows->rows) {
    auto* body = row.values.empty() ? nullptr : std::get_if<std::string>(&row.values.front());
    if (body == nullptr) return storage_error(row.text(0).error());
    out.push_back(std::move(*body));
  }
  return out;
}

}  // namespace tavro
