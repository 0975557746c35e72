#pragma once

#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "records/update.hpp"
#include "store/pool.hpp"

namespace tavro {

// The stored result of the last update check; an empty status (checked_at 0) while none is
// stored. An unreadable item is the data error, never the default.
Result<Status> get_update_status(Pool& pool, std::string_view setting_id);

// The public base URL for Zoom webhooks: the stored setting when it is a non-empty text, else
// PUBLIC_BASE_URL, without trailing slashes. Never fails.
std::string public_base_url(Pool& pool);

// Stores a normalised base URL (empty clears it), audits it, and answers public_base_url after.
Result<std::string> update_public_base_url(Pool& pool, std::string_view submitted,
                                           std::string_view actor);

}  // namespace tavro
