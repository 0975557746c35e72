#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "records/request.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// Queues the requester's notice about a request in the caller's transaction: "rejected" tells of
// a rejection with the request's note as the reason, any other word acknowledges receipt. It goes
// to the valid addresses of the request's contact text plus `extra` when given.
Result<void> queue_request_mail(WriteTx& tx, const std::optional<std::string>& extra,
                                std::string_view template_word, const RequestRecord& request);

}  // namespace tavro
