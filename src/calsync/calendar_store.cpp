/*
 * Thin wrappers over the generic item store for calendar links and their event mappings, reading
 * through the pool or inside a write transaction, plus the key under which each mapping is stored.
 */
#include "calsync/calendar_store.hpp"

#include "store/items.hpp"

namespace tavro {

Result<std::vector<Link>> list_cal_links(Pool& pool) { return list_items<Link>(pool); }
Result<std::vector<Link>> list_cal_links_tx(WriteTx& tx) { return list_items<Link>(tx); }
Result<Link> get_cal_link(Pool& pool, std::string_view id) { return get_item<Link>(pool, id); }
Result<Link> get_cal_link_tx(WriteTx& tx, std::string_view id) { return get_item<Link>(tx, id); }
Result<void> put_cal_link(WriteTx& tx, const Link& link) { return put_item(tx, link.id, link); }

Result<std::vector<Mapping>> list_cal_events(Pool& pool) { return list_items<Mapping>(pool); }

// For link "L1" and meeting "M7" the key is "L1:M7"; writing a mapping for the same pair always
// uses the same key.
std::string cal_event_id(std::string_view link_id, std::string_view meeting_id) {
  std::string id(link_id);
  id += ':';
  id += meeting_id;
  return id;
}

Result<void> put_cal_event(WriteTx& tx, const Mapping& mapping) {
  return put_item(tx, cal_event_id(mapping.link_id, mapping.meeting_id), mapping);
}

}  // namespace tavro
