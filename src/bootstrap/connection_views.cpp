/*
 * Lists every stored connection record as its masked view, ordered by creation time.
 */
#include "bootstrap/connection_views.hpp"

#include <algorithm>

#include "store/items.hpp"

namespace tavro {

Result<std::vector<ConnectionView>> list_connection_views(Pool& pool) {
  auto records = list_items<ConnectionRecord>(pool);
  if (!records) return records.error();
  // A stable sort, so records with equal created_at keep the order list_items returned them in.
  std::stable_sort(records->begin(), records->end(),
                   [](const ConnectionRecord& a, const ConnectionRecord& b) {
                     return a.created_at < b.created_at;
                   });
  std::vector<ConnectionView> views;
  views.reserve(records->size());
  for (const auto& record : *records) views.push_back(connection_view(record));
  return views;
}

}  // namespace tavro
