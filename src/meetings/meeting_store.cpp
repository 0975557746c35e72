/*
 * Thin typed wrappers over the generic item store for meetings, hosts and requests, each reading
 * on the pool or in the caller's write transaction; writes key each record by its own id.
 */
#include "meetings/meeting_store.hpp"

#include "store/items.hpp"

namespace tavro {

Result<Meeting> get_meeting(Pool& pool, std::string_view id) { return get_item<Meeting>(pool, id); }
Result<Meeting> get_meeting_tx(WriteTx& tx, std::string_view id) {
  return get_item<Meeting>(tx, id);
}
Result<std::vector<Meeting>> list_meetings_tx(WriteTx& tx) { return list_items<Meeting>(tx); }
// Stored under meeting.id, the same key get_meeting reads by.
Result<void> put_meeting(WriteTx& tx, const Meeting& meeting) {
  return put_item(tx, meeting.id, meeting);
}

Result<Host> get_host_tx(WriteTx& tx, std::string_view id) { return get_item<Host>(tx, id); }
Result<std::vector<Host>> list_hosts_tx(WriteTx& tx) { return list_items<Host>(tx); }

Result<RequestRecord> get_request_tx(WriteTx& tx, std::string_view id) {
  return get_item<RequestRecord>(tx, id);
}
Result<void> put_request(WriteTx& tx, const RequestRecord& request) {
  return put_item(tx, request.id, request);
}

}  // namespace tavro
