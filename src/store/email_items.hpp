#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "store/pool.hpp"

namespace tavro {

// E-mails of the outbox found through an index of the member asked for, read out of the stored
// body: every pass of the worker looks for the few that are due or old enough to go, among a
// month of sent ones. Bodies in ascending bytewise `id` order.

// The e-mails whose `status` is `status`.
Result<std::vector<ItemText>> list_email_texts_by_status(Pool& pool, std::string_view status);

// The e-mails whose `created_at` is before `cutoff`.
Result<std::vector<ItemText>> list_email_texts_created_before(Pool& pool, std::int64_t cutoff);

}  // namespace tavro
