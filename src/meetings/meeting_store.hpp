/*
 * Declares the typed store calls the meeting code uses; only get_meeting reads on the pool, and
 * every other call runs inside a caller's write transaction.
 */
#pragma once

#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "records/host.hpp"
#include "records/meeting.hpp"
#include "records/request.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// Typed access to the meetings, hosts and requests that booking reads and writes.
Result<Meeting> get_meeting(Pool& pool, std::string_view id);
Result<Meeting> get_meeting_tx(WriteTx& tx, std::string_view id);
Result<std::vector<Meeting>> list_meetings_tx(WriteTx& tx);
// Writes the whole record under its own id.
Result<void> put_meeting(WriteTx& tx, const Meeting& meeting);

Result<Host> get_host_tx(WriteTx& tx, std::string_view id);
Result<std::vector<Host>> list_hosts_tx(WriteTx& tx);

Result<RequestRecord> get_request_tx(WriteTx& tx, std::string_view id);
Result<void> put_request(WriteTx& tx, const RequestRecord& request);

}  // namespace tavro
