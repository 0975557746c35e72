#include "store/request_items.hpp"

#include "store/item_rows.hpp"

namespace tavro {

namespace {

// The kind is written out and each member expression is its index's own, byte for byte (see
// the schema); a range is given its index by name, which SQLite's planner would pass over.
constexpr std::string_view kOfMeetingSqlite =
    "SELECT id,body FROM items WHERE kind='request' AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.meeting_id')=$1";
constexpr std::string_view kOfMeetingPostgres =
    "SELECT id,body FROM items WHERE kind='request' AND tavro_member(body,'meeting_id')=$1";
constexpr std::string_view kStatusSinceSqlite =
    "SELECT id,body FROM items INDEXED BY items_request_status WHERE kind='request' AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.status')=$1 AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.created_at')>=$2";
constexpr std::string_view kStatusSincePostgres =
    "SELECT id,body FROM items WHERE kind='request' AND tavro_member(body,'status')=$1 AND "
    "tavro_number(body,'created_at')>=$2";

}  // namespace

Result<std::vector<ItemText>> list_request_texts_of_meeting(WriteTx& tx,
                                                            std::string_view meeting_id) {
  return item_texts_in_id_order(
      tx.run(for_engine(tx.engine(), kOfMeetingSqlite, kOfMeetingPostgres), {meeting_id}));
}

Result<std::vector<ItemText>> list_request_texts_with_status_since(Pool& pool,
                                                                   std::string_view status,
                                                                   std::int64_t since) {
  return item_texts_in_id_order(pool.run(
      for_engine(pool.engine(), kStatusSinceSqlite, kStatusSincePostgres), {status, since}));
}

}  // namespace tavro
