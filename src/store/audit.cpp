#include "store/audit.hpp"

#include "core/uuid.hpp"
#include "records/audit.hpp"
#include "store/items.hpp"
#include "store/store_errors.hpp"

namespace tavro {

Result<void> insert_audit_entry(WriteTx& tx, std::string_view action, std::string_view detail,
                                std::string_view actor) {
  Audit entry;
  entry.id = new_uuid();
  entry.at = tx.clock().now_unix();
  entry.action = action;
  entry.detail = detail;
  entry.actor = actor;
  return put_item(tx, entry.id, entry);
}

Result<void> append_audit(WriteTx& tx, const ActingUser& actor, std::string_view action,
                          std::string_view detail) {
  return insert_audit_entry(tx, action, detail, actor.current_actor());
}

}  // namespace tavro
