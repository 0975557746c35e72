/*
 * Lists `operation` items by stored status, by status and time of last change, or newest first.
 * Each query has one text for SQLite and one for PostgreSQL, chosen by the engine at each call.
 * The status queries hand their rows to item_texts_in_id_order. The newest-first queries order and
 * limit in SQL and hand their rows to item_texts_in_row_order instead.
 */
#include "store/operation_items.hpp"

#include "store/item_rows.hpp"

namespace tavro {

namespace {

// The kind is written out, not bound: the partial index only serves a query whose condition
// names it, and the status expression must be the index's own, byte for byte.
constexpr std::string_view kByStatusSqlite =
    "SELECT id,body FROM items WHERE kind='operation' AND json_extract(body,'$.status')=$1";
// The PostgreSQL form parses the body as jsonb and takes `status` as text with ->>. On both
// engines a body without `status` gives NULL and is not returned.
constexpr std::string_view kByStatusPostgres =
    "SELECT id,body FROM items WHERE kind='operation' AND ((body::jsonb)->>'status')=$1";

// Picks the text by engine, as for_engine does for the other queries. Both
// list_operation_rows_by_status overloads share it.
constexpr std::string_view by_status_sql(Engine engine) {
  return engine == Engine::sqlite ? kByStatusSqlite : kByStatusPostgres;
}

// The two halves are one range each of the status and `updated_at` index, which an OR of the
// two conditions would not give: SQLite would read every operation of the statuses.
constexpr std::string_view kStatusSinceSqlite =
    "SELECT id,body FROM items INDEXED BY items_operation_status_updated WHERE kind='operation' "
    "AND json_extract(CASE WHEN json_valid(body) THEN body END,'$.status') IN ($1,$2) AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.updated_at')>=$3 "
    "UNION ALL "
    "SELECT id,body FROM items INDEXED BY items_operation_status_updated WHERE kind='operation' "
    "AND json_extract(CASE WHEN json_valid(body) THEN body END,'$.status') IN ($1,$2) AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.updated_at') IS NULL";
// The two halves cannot overlap, since one needs `updated_at` >= $3 and the other needs it NULL.
// UNION ALL therefore gives each operation once, without a pass to remove duplicates. $1 and $2
// are bound once and serve both halves.
constexpr std::string_view kStatusSincePostgres =
    "SELECT id,body FROM items WHERE kind='operation' AND tavro_member(body,'status') IN ($1,$2) "
    "AND tavro_number(body,'updated_at')>=$3 "
    "UNION ALL "
    "SELECT id,body FROM items WHERE kind='operation' AND tavro_member(body,'status') IN ($1,$2) "
    "AND tavro_number(body,'updated_at') IS NULL";

// Newest first as the audit listing does (see there): each member expression is its index's own.
constexpr std::string_view kNewestSqlite =
    "SELECT id, body FROM items INDEXED BY items_operation_created WHERE kind='operation' AND "
    "typeof(json_extract(CASE WHEN json_valid(body) THEN body END,'$.created_at'))='integer' "
    "ORDER BY "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.created_at') DESC, id LIMIT $1";
// Only operations with a usable `created_at` are listed: an integer one by typeof in SQLite, one
// where tavro_number is not NULL in PostgreSQL. id COLLATE "C" orders ids bytewise, as SQLite's
// default BINARY does, so ties come out alike on both engines. For example, created_at 50 for "b"
// and "a" and 40 for "c", with limit 2, give "a" then "b".
constexpr std::string_view kNewestPostgres =
    "SELECT id, body FROM items WHERE kind='operation' AND tavro_number(body,'created_at') IS NOT "
    "NULL ORDER BY tavro_number(body,'created_at') DESC, id COLLATE \"C\" LIMIT $1";
constexpr std::string_view kNewestOfActionSqlite =
    "SELECT id, body FROM items INDEXED BY items_operation_action WHERE kind='operation' AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.action')=$1 AND "
    "typeof(json_extract(CASE WHEN json_valid(body) THEN body END,'$.created_at'))='integer' "
    "AND json_extract(CASE WHEN json_valid(body) THEN body END,'$.status') IN ($2,$3) ORDER BY "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.created_at') DESC, id LIMIT $4";
// The status test is applied to the rows the action index yields. Values bind by position: the
// action, the two statuses, then the limit as $4.
constexpr std::string_view kNewestOfActionPostgres =
    "SELECT id, body FROM items WHERE kind='operation' AND tavro_member(body,'action')=$1 AND "
    "tavro_number(body,'created_at') IS NOT NULL AND tavro_member(body,'status') IN ($2,$3) "
    "ORDER BY tavro_number(body,'created_at') DESC, id COLLATE \"C\" LIMIT $4";

}  // namespace

// Reads through the pool, outside any write transaction.
Result<std::vector<ItemText>> list_operation_rows_by_status(Pool& pool, std::string_view status) {
  return item_texts_in_id_order(pool.run(by_status_sql(pool.engine()), {status}));
}

// The same read inside the caller's write transaction.
Result<std::vector<ItemText>> list_operation_rows_by_status(WriteTx& tx, std::string_view status) {
  return item_texts_in_id_order(tx.run(by_status_sql(tx.engine()), {status}));
}

Result<std::vector<ItemText>> list_operation_rows_with_status_since(Pool& pool,
                                                                    std::string_view status,
                                                                    std::string_view other_status,
                                                                    std::int64_t since) {
  // `since` is bound third, after both statuses, to meet $3.
  return item_texts_in_id_order(
      pool.run(for_engine(pool.engine(), kStatusSinceSqlite, kStatusSincePostgres),
               {status, other_status, since}));
}

// The limit is passed as a signed 64-bit integer, and a limit of 0 returns no rows on either
// engine.
Result<std::vector<ItemText>> list_newest_operation_rows(Pool& pool, std::size_t limit) {
  return item_texts_in_row_order(pool.run(for_engine(pool.engine(), kNewestSqlite, kNewestPostgres),
                                          {static_cast<std::int64_t>(limit)}));
}

Result<std::vector<ItemText>> list_newest_operation_rows_of_action(Pool& pool,
                                                                   std::string_view action,
                                                                   std::string_view status,
                                                                   std::string_view other_status,
                                                                   std::size_t limit) {
  // Rows come back already ordered and cut by the query, newest `created_at` first.
  return item_texts_in_row_order(
      pool.run(for_engine(pool.engine(), kNewestOfActionSqlite, kNewestOfActionPostgres),
               {action, status, other_status, static_cast<std::int64_t>(limit)}));
}

}  // namespace tavro
