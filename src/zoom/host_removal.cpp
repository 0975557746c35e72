/*
 * Counts the open meetings of a list of hosts, either on the pool or inside a write transaction.
 * Both read every stored meeting and pass them, with the clock's current time, to the
 * three-argument count; an empty host list returns 0 without reading.
 */
#include "zoom/host_removal.hpp"

#include "records/meeting.hpp"
#include "store/items.hpp"

namespace tavro {

Result<std::uint64_t> count_host_open_meetings(Pool& pool,
                                               const std::vector<std::string>& host_ids) {
  if (host_ids.empty()) return 0;
  auto meetings = list_items<Meeting>(pool);
  if (!meetings) return meetings.error();
  return count_host_open_meetings(*meetings, host_ids, pool.clock().now_unix());
}

Result<std::uint64_t> count_host_open_meetings_tx(WriteTx& tx,
                                                  const std::vector<std::string>& host_ids) {
  if (host_ids.empty()) return 0;
  auto meetings = list_items<Meeting>(tx);
  if (!meetings) return meetings.error();
  return count_host_open_meetings(*meetings, host_ids, tx.clock().now_unix());
}

}  // namespace tavro
