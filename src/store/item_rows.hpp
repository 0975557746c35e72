#pragma once

#include <string>
#include <vector>

#include "core/api_error.hpp"
#include "store/db.hpp"

namespace tavro {

// One listed item with its id beside its body: a reader that cannot decode the body can still
// name the item.
struct ItemText {
  std::string id;
  std::string body;
};

// The rows of an `id,body` listing in the order its statement gave them.
Result<std::vector<ItemText>> item_texts_in_row_order(DbResult<DbRows> rows);

// The same in ascending bytewise `id` order, as every listing of items gives them. The lookups
// through an index leave out ORDER BY: the planner would rather walk the primary key in id
// order, over every item of the kind, than sort the few rows found.
Result<std::vector<ItemText>> item_texts_in_id_order(DbResult<DbRows> rows);

}  // namespace tavro
