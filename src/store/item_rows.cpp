/*
 * Turns the rows of an `id,body` listing into items, either in the order the statement gave them
 * or sorted by id.
 */
#include "store/item_rows.hpp"

#include <algorithm>
#include <utility>

#include "store/store_errors.hpp"

namespace tavro {

Result<std::vector<ItemText>> item_texts_in_row_order(DbResult<DbRows> rows) {
  if (!rows) return storage_error(rows.error());
  std::vector<ItemText> out;
  out.reserve(rows->rows.size());
  for (auto& row : rows->rows) {
    // One malformed row fails the whole listing rather than being skipped.
    if (row.values.size() != 2) return storage_error("item listing without id and body");
    auto* id = std::get_if<std::string>(&row.values[0]);
    auto* body = std::get_if<std::string>(&row.values[1]);
    // A value that is not text gets its error from asking the row for that value's text.
    if (id == nullptr) return storage_error(row.text(0).error());
    if (body == nullptr) return storage_error(row.text(1).error());
    out.push_back({std::move(*id), std::move(*body)});
  }
  return out;
}

Result<std::vector<ItemText>> item_texts_in_id_order(DbResult<DbRows> rows) {
  auto found = item_texts_in_row_order(std::move(rows));
  if (!found) return found.error();
  // std::string's `<` compares byte by byte, so "B" sorts before "a".
  std::sort(found->begin(), found->end(),
            [](const ItemText& a, const ItemText& b) { return a.id < b.id; });
  return found;
}

}  // namespace tavro
