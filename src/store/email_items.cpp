#include "store/email_items.hpp"

#include "store/item_rows.hpp"

namespace tavro {

namespace {

// The kind is written out and each member expression is its index's own, byte for byte (see
// the schema).
constexpr std::string_view kByStatusSqlite =
    "SELECT id,body FROM items WHERE kind='email' AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.status')=$1";
constexpr std::string_view kByStatusPostgres =
    "SELECT id,body FROM items WHERE kind='email' AND tavro_member(body,'status')=$1";
// A range on an expression loses to the primary key's kind prefix in SQLite's planner, which
// would then read every e-mail: the index is named.
constexpr std::string_view kCreatedBeforeSqlite =
    "SELECT id,body FROM items INDEXED BY items_email_created WHERE kind='email' AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.created_at')<$1";
constexpr std::string_view kCreatedBeforePostgres =
    "SELECT id,body FROM items WHERE kind='email' AND tavro_number(body,'created_at')<$1";

}  // namespace

Result<std::vector<ItemText>> list_email_texts_by_status(Pool& pool, std::string_view status) {
  const bool sqlite = pool.engine() == Engine::sqlite;
  return item_texts_in_id_order(pool.run(sqlite ? kByStatusSqlite : kByStatusPostgres, {status}));
}

Result<std::vector<ItemText>> list_email_texts_created_before(Pool& pool, std::int64_t cutoff) {
  const bool sqlite = pool.engine() == Engine::sqlite;
  return item_texts_in_id_order(
      pool.run(sqlite ? kCreatedBeforeSqlite : kCreatedBeforePostgres, {cutoff}));
}

}  // namespace tavro
