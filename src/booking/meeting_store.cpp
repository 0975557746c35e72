/*
 * Typed reads and writes of meetings, hosts and requests through record_io, each fixed to its item
 * kind.
 */
#include "booking/meeting_store.hpp"

#include "booking/record_io.hpp"

namespace tavro {

Result<Meeting> get_meeting(Pool& pool, std::string_view id) {
  return load_record<Meeting>(pool, "meeting", id);
}
// The _tx forms read through the caller's write transaction, so they see its uncommitted writes;
// get_meeting reads from the pool.
Result<Meeting> get_meeting_tx(WriteTx& tx, std::string_view id) {
  return load_record<Meeting>(tx, "meeting", id);
}
Result<std::vector<Meeting>> list_meetings_tx(WriteTx& tx) {
  return list_records<Meeting>(tx, "meeting");
}
// The item id is taken from the record itself.
Result<void> put_meeting(WriteTx& tx, const Meeting& meeting) {
  return store_record(tx, "meeting", meeting.id, meeting);
}

Result<Host> get_host_tx(WriteTx& tx, std::string_view id) {
  return load_record<Host>(tx, "host", id);
}
Result<std::vector<Host>> list_hosts_tx(WriteTx& tx) { return list_records<Host>(tx, "host"); }

Result<RequestRecord> get_request_tx(WriteTx& tx, std::string_view id) {
  return load_record<RequestRecord>(tx, "request", id);
}
Result<void> put_request(WriteTx& tx, const RequestRecord& request) {
  return store_record(tx, "request", request.id, request);
}

}  // namespace tavro
