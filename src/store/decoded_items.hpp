#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "store/items.hpp"

namespace tavro {

// The records of the items found by a named lookup, in the lookup's order; the first body that
// does not decode fails the whole list, as in list_items, naming its item.
template <StoredRecord T>
Result<std::vector<T>> decode_bodies(const Result<std::vector<ItemText>>& rows) {
  return decode_items<T>(kKindOf<T>, rows);
}

// Adds the records of `rows` to `out`, as decode_bodies reads them.
template <StoredRecord T>
Result<void> append_decoded(std::vector<T>& out, const Result<std::vector<ItemText>>& rows) {
  auto records = decode_bodies<T>(rows);
  if (!records) return records.error();
  for (auto& record : *records) out.push_back(std::move(record));
  return ok();
}

// Records gathered from several lookups, put in ascending bytewise `id` order with each id once,
// as one listing of the kind would give them.
template <class T>
void order_by_id(std::vector<T>& records) {
  std::sort(records.begin(), records.end(), [](const T& a, const T& b) { return a.id < b.id; });
  records.erase(std::unique(records.begin(), records.end(),
                            [](const T& a, const T& b) { return a.id == b.id; }),
                records.end());
}

}  // namespace tavro
