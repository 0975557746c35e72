#pragma once

#include "core/api_error.hpp"
#include "records/settings.hpp"
#include "store/pool.hpp"

namespace tavro {

// The single sign-on settings as stored (secrets still sealed); the defaults only while no item
// exists. An unreadable item is the data error, not the defaults.
Result<SsoSettings> get_sso_settings(Pool& pool);

}  // namespace tavro
