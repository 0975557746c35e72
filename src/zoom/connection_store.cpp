/*
 * Typed wrappers over the generic item store for ConnectionRecord: reads from the pool or inside a
 * write transaction, a full listing, and writes keyed by the record's own id.
 */
#include "zoom/connection_store.hpp"

#include "store/items.hpp"

namespace tavro {

Result<ConnectionRecord> get_connection(Pool& pool, std::string_view id) {
  return get_item<ConnectionRecord>(pool, id);
}

Result<ConnectionRecord> get_connection_tx(WriteTx& tx, std::string_view id) {
  return get_item<ConnectionRecord>(tx, id);
}

Result<std::vector<ConnectionRecord>> list_connections(Pool& pool) {
  return list_items<ConnectionRecord>(pool);
}

Result<void> put_connection(WriteTx& tx, const ConnectionRecord& record) {
  return put_item(tx, record.id, record);
}

}  // namespace tavro
