#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// The bodies of the `meeting` items whose text marks them as running, in ascending `id` order.
// The caller decodes them and checks the execution itself: the text filter only narrows.
Result<std::vector<std::string>> list_live_meeting_texts(WriteTx& tx);

// Meetings found through an index of the member asked for, read out of the stored body, so the
// cost follows the meetings found, not every meeting ever stored. Bodies in ascending bytewise
// `id` order.

// The meetings whose `replaces` is `meeting_id`: the moves made of it.
Result<std::vector<std::string>> list_meeting_texts_replacing(WriteTx& tx,
                                                              std::string_view meeting_id);

// The dates of the series `series_id`.
Result<std::vector<std::string>> list_meeting_texts_of_series(WriteTx& tx,
                                                              std::string_view series_id);

// The meetings whose `zoom_id` is `zoom_id` (the dates of a series share one).
Result<std::vector<std::string>> list_meeting_texts_by_zoom_id(WriteTx& tx,
                                                               std::string_view zoom_id);

// The meetings whose `end_at` lies strictly between `after` and `before`.
Result<std::vector<std::string>> list_meeting_texts_ending_between(Pool& pool, std::int64_t after,
                                                                   std::int64_t before);

}  // namespace tavro
