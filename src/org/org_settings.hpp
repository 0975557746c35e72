#pragma once

#include <optional>

#include "core/api_error.hpp"
#include "records/org.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// The stored profile, the default only while none is stored; an unreadable one is the data error.
Result<Org> get_org_settings(Pool& pool);
Result<Org> get_org_settings_tx(WriteTx& tx);
Result<void> save_org_settings(WriteTx& tx, const Org& org);

// "%H:%M" with white space allowed before each number: hour 0-23, minute 0-59.
struct TimeOfDay {
  unsigned hour = 0, minute = 0;
};
std::optional<TimeOfDay> parse_hhmm_time(std::string_view text);

// Normalises and checks a submitted profile, stores it and answers it as stored.
Result<Org> update_org(Pool& pool, Org org, std::string_view actor);

}  // namespace tavro
