#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// Meetings found through an index of the member asked for, read out of the stored body, so the
// cost follows the meetings found, not every meeting ever stored. Bodies in ascending bytewise
// `id` order.

// The meetings whose `replaces` is `meeting_id`: the moves made of it.
Result<std::vector<ItemText>> list_meeting_texts_replacing(WriteTx& tx,
                                                           std::string_view meeting_id);

// The dates of the series `series_id`.
Result<std::vector<ItemText>> list_meeting_texts_of_series(WriteTx& tx, std::string_view series_id);

// The meetings whose `zoom_id` is `zoom_id` (the dates of a series share one).
Result<std::vector<ItemText>> list_meeting_texts_by_zoom_id(WriteTx& tx, std::string_view zoom_id);

// The running meetings: those whose `execution` is `live`.
Result<std::vector<ItemText>> list_live_meeting_texts(WriteTx& tx);

// The meetings whose `execution` is `execution`.
Result<std::vector<ItemText>> list_meeting_texts_with_execution(Pool& pool,
                                                                std::string_view execution);

// The meetings whose `execution` is `ended` and whose `actual_end` is `since` or later.
Result<std::vector<ItemText>> list_meeting_texts_ended_since(Pool& pool, std::int64_t since);

// The meetings whose `start_at` lies after `after` and no later than `until`.
Result<std::vector<ItemText>> list_meeting_texts_starting_between(Pool& pool, std::int64_t after,
                                                                  std::int64_t until);

// The meetings of the host `host_id` whose `status` is `status`.
Result<std::vector<ItemText>> list_meeting_texts_of_host(Pool& pool, std::string_view host_id,
                                                         std::string_view status);

// The same, of those only the meetings whose `end_at` lies after `after`.
Result<std::vector<ItemText>> list_meeting_texts_of_host_ending_after(WriteTx& tx,
                                                                      std::string_view host_id,
                                                                      std::string_view status,
                                                                      std::int64_t after);

// The meetings whose `end_at` lies strictly between `after` and `before`.
Result<std::vector<ItemText>> list_meeting_texts_ending_between(Pool& pool, std::int64_t after,
                                                                std::int64_t before);

}  // namespace tavro
