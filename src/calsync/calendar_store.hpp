#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "records/calendar.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// Calendar links and their event mappings, in ascending id order.
Result<std::vector<Link>> list_cal_links(Pool& pool);
Result<std::vector<Link>> list_cal_links_tx(WriteTx& tx);
Result<Link> get_cal_link(Pool& pool, std::string_view id);
Result<Link> get_cal_link_tx(WriteTx& tx, std::string_view id);
Result<void> put_cal_link(WriteTx& tx, const Link& link);

Result<std::vector<Mapping>> list_cal_events(Pool& pool);
// A mapping is stored under its link id, a colon and its meeting id.
std::string cal_event_id(std::string_view link_id, std::string_view meeting_id);
Result<void> put_cal_event(WriteTx& tx, const Mapping& mapping);

}  // namespace tavro
