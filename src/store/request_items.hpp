#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "store/item_rows.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// Requests found through an index of the members asked for, read out of the stored body, so the
// cost follows the requests found, not every request ever made. Bodies in ascending bytewise
// `id` order.

// The requests whose `meeting_id` is `meeting_id`: those approved into that meeting.
Result<std::vector<ItemText>> list_request_texts_of_meeting(WriteTx& tx,
                                                            std::string_view meeting_id);

// The requests whose `status` is `status` and whose `created_at` is `since` or later.
Result<std::vector<ItemText>> list_request_texts_with_status_since(Pool& pool,
                                                                   std::string_view status,
                                                                   std::int64_t since);

}  // namespace tavro
