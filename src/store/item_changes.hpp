#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.hpp"
#include "store/pool.hpp"

namespace tavro {

// How many of the newest changes to the items the database keeps (see the schema's
// `item_changes`): a reader that last looked further back reads everything again.
inline constexpr std::int64_t kItemChangesKept = 32768;

// One item a change touched: put, replaced or deleted. An empty kind stands for every item (a
// whole table emptied at once).
struct ItemKey {
  std::string kind;
  std::string id;
  auto operator<=>(const ItemKey&) const = default;
};

// The number of the newest change to the stored items that has committed, by anyone; 0 when
// none is kept. Read it before the items it stands for: what is read after it holds at least
// every change up to it.
Result<std::int64_t> latest_item_change(Pool& pool);

// The items changed after change `after`, up to the newest committed one.
struct ItemChangesSince {
  std::int64_t through = 0;    // the newest change among them (`after` when there is none)
  std::vector<ItemKey> items;  // sorted, each once
};

// None when the changes cannot be told item by item: the table no longer holds every change
// after `after`, more than `limit` changes came since, or one of them stands for every item.
Result<std::optional<ItemChangesSince>> item_changes_since(Pool& pool, std::int64_t after,
                                                           std::size_t limit);

}  // namespace tavro
