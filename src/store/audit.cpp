#include "store/audit.hpp"

#include "core/uuid.hpp"
#include "records/audit.hpp"
#include "store/item_rows.hpp"
#include "store/items.hpp"
#include "store/store_errors.hpp"

namespace tavro {

namespace {

// The member expression is the index's own, byte for byte, and the index is named: SQLite's
// planner would otherwise walk the primary key over every entry. Equal times come in id order
// through a sort of each run of equal times alone.
constexpr std::string_view kNewestSqlite =
    "SELECT id, body FROM items INDEXED BY items_audit_at WHERE kind='audit' AND "
    "typeof(json_extract(CASE WHEN json_valid(body) THEN body END,'$.at'))='integer' ORDER BY "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.at') DESC, id LIMIT $1";
constexpr std::string_view kNewestPostgres =
    "SELECT id, body FROM items WHERE kind='audit' AND tavro_number(body,'at') IS NOT NULL "
    "ORDER BY tavro_number(body,'at') DESC, id COLLATE \"C\" LIMIT $1";

}  // namespace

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

Result<std::vector<ItemText>> list_newest_audit_rows(Pool& pool, std::size_t limit) {
  return item_texts_in_row_order(pool.run(for_engine(pool.engine(), kNewestSqlite, kNewestPostgres),
                                          {static_cast<std::int64_t>(limit)}));
}

}  // namespace tavro
