#include "store/audit.hpp"

#include "core/uuid.hpp"
#include "records/json_writer.hpp"
#include "store/items.hpp"
#include "store/store_errors.hpp"

namespace tavro {

Result<void> insert_audit_entry(WriteTx& tx, std::string_view action, std::string_view detail,
                                std::string_view actor) {
  const std::string id = new_uuid();
  const std::int64_t at = tx.clock().now_unix();
  // The stored form of an audit record: its five members in declaration order.
  std::string body;
  body.reserve(128 + action.size() + detail.size() + actor.size());
  body += "{\"id\":";
  write_json_string(body, id);
  body += ",\"at\":";
  write_json_i64(body, at);
  body += ",\"action\":";
  write_json_string(body, action);
  body += ",\"detail\":";
  write_json_string(body, detail);
  body += ",\"actor\":";
  write_json_string(body, actor);
  body += '}';
  return put_item_text(tx, "audit", id, body);
}

Result<void> append_audit(WriteTx& tx, const ActingUser& actor, std::string_view action,
                          std::string_view detail) {
  return insert_audit_entry(tx, action, detail, actor.current_actor());
}

}  // namespace tavro
