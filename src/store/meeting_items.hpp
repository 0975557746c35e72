#pragma once

#include <string>
#include <vector>

#include "core/api_error.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// The bodies of the `meeting` items whose text marks them as running, in ascending `id` order.
// The caller decodes them and checks the execution itself: the text filter only narrows.
Result<std::vector<std::string>> list_live_meeting_texts(WriteTx& tx);

}  // namespace tavro
