#include "store/audit.hpp"

#include <nlohmann/json.hpp>

#include "core/uuid.hpp"
#include "store/items.hpp"
#include "store/store_errors.hpp"

namespace tavro {

Result<void> insert_audit_entry(WriteTx& tx, std::string_view action, std::string_view detail,
                                std::string_view actor) {
  const std::string id = new_uuid();
  const std::int64_t at = tx.clock().now_unix();
  // Stored members keep the record's declaration order, not the sorted order of free values.
  nlohmann::ordered_json entry;
  entry["id"] = id;
  entry["at"] = at;
  entry["action"] = std::string(action);
  entry["detail"] = std::string(detail);
  entry["actor"] = std::string(actor);
  std::string body;
  try {
    body = entry.dump();
  } catch (const nlohmann::json::exception& e) {
    return data_error(e.what());
  }
  return put_item_text(tx, "audit", id, body);
}

Result<void> append_audit(WriteTx& tx, const ActingUser& actor, std::string_view action,
                          std::string_view detail) {
  return insert_audit_entry(tx, action, detail, actor.current_actor());
}

}  // namespace tavro
