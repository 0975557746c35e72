/*
 * Finds meetings by members of their stored JSON bodies. Each query is written twice, once for
 * SQLite and once for PostgreSQL, and the text for the engine of the pool or write transaction is
 * picked at each call. Every function runs one statement with its bound values and hands the rows
 * to item_texts_in_id_order. Those that take a WriteTx read inside the caller's transaction; the
 * others read through the pool.
 */
#include "store/meeting_items.hpp"

#include "records/status_words.hpp"

#include "store/item_rows.hpp"
#include "store/store_errors.hpp"

namespace tavro {

namespace {

// The kind is written out and each member expression is its index's own, byte for byte: only
// then does the planner take the partial index (see the schema). Both engines read the member
// so that a body that is not JSON counts as one without it.
constexpr std::string_view kReplacingSqlite =
    "SELECT id,body FROM items WHERE kind='meeting' AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.replaces')=$1";
// The PostgreSQL form of the query above. Both compare the member with =, so a meeting without
// `replaces` gives NULL there and never matches, whatever is bound.
constexpr std::string_view kReplacingPostgres =
    "SELECT id,body FROM items WHERE kind='meeting' AND tavro_member(body,'replaces')=$1";
constexpr std::string_view kOfSeriesSqlite =
    "SELECT id,body FROM items WHERE kind='meeting' AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.series_id')=$1";
constexpr std::string_view kOfSeriesPostgres =
    "SELECT id,body FROM items WHERE kind='meeting' AND tavro_member(body,'series_id')=$1";
// json_extract returns a JSON number as an integer, and SQLite does not convert a bound string to
// meet it. A `zoom_id` stored as a number therefore never equals a bound text id.
constexpr std::string_view kByZoomIdSqlite =
    "SELECT id,body FROM items WHERE kind='meeting' AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.zoom_id')=$1";
constexpr std::string_view kByZoomIdPostgres =
    "SELECT id,body FROM items WHERE kind='meeting' AND tavro_member(body,'zoom_id')=$1";
// A range on an expression loses to the primary key's kind prefix in SQLite's planner, which
// would then read every meeting: the index is named.
constexpr std::string_view kEndingBetweenSqlite =
    "SELECT id,body FROM items INDEXED BY items_meeting_end WHERE kind='meeting' AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.end_at')>$1 AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.end_at')<$2";
// PostgreSQL has no INDEXED BY, so this text names no index and its planner picks one. Both bounds
// are strict: with after 100 and before 200, meetings ending at 100 or at 200 are left out.
constexpr std::string_view kEndingBetweenPostgres =
    "SELECT id,body FROM items WHERE kind='meeting' AND tavro_number(body,'end_at')>$1 AND "
    "tavro_number(body,'end_at')<$2";

// Running and ended meetings by their execution and, for ended ones, the end Zoom reported.
constexpr std::string_view kWithExecutionSqlite =
    "SELECT id,body FROM items INDEXED BY items_meeting_execution WHERE kind='meeting' AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.execution')=$1";
// Serves two callers. list_live_meeting_texts binds the stored word for live;
// list_meeting_texts_with_execution binds the caller's word as given.
constexpr std::string_view kWithExecutionPostgres =
    "SELECT id,body FROM items WHERE kind='meeting' AND tavro_member(body,'execution')=$1";
// In SQLite a named index that cannot serve the statement makes it fail to prepare rather than run
// slowly, so these expressions must keep matching the index. `actual_end` is inclusive: since 500
// keeps a meeting that ended at 500.
constexpr std::string_view kEndedSinceSqlite =
    "SELECT id,body FROM items INDEXED BY items_meeting_execution WHERE kind='meeting' AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.execution')='ended' AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.actual_end')>=$1";
constexpr std::string_view kEndedSincePostgres =
    "SELECT id,body FROM items WHERE kind='meeting' AND tavro_member(body,'execution')='ended' "
    "AND tavro_number(body,'actual_end')>=$1";
// The window is open below and closed above. With after 100 and until 200, a start at 200 is taken
// and one at 100 is not, so back-to-back windows (100,200] and (200,300] neither overlap nor skip
// a meeting.
constexpr std::string_view kStartingBetweenSqlite =
    "SELECT id,body FROM items INDEXED BY items_meeting_start WHERE kind='meeting' AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.start_at')>$1 AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.start_at')<=$2";
constexpr std::string_view kStartingBetweenPostgres =
    "SELECT id,body FROM items WHERE kind='meeting' AND tavro_number(body,'start_at')>$1 AND "
    "tavro_number(body,'start_at')<=$2";

// A host's meetings of one status, and those of them ending after a moment.
constexpr std::string_view kOfHostSqlite =
    "SELECT id,body FROM items INDEXED BY items_meeting_host_status WHERE kind='meeting' AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.host_id')=$1 AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.status')=$2";
constexpr std::string_view kOfHostPostgres =
    "SELECT id,body FROM items WHERE kind='meeting' AND tavro_member(body,'host_id')=$1 AND "
    "tavro_member(body,'status')=$2";
// Reads through the host and status index. `end_at` is then an extra, strict filter against $3 on
// the meetings found.
constexpr std::string_view kOfHostEndingAfterSqlite =
    "SELECT id,body FROM items INDEXED BY items_meeting_host_status WHERE kind='meeting' AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.host_id')=$1 AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.status')=$2 AND "
    "json_extract(CASE WHEN json_valid(body) THEN body END,'$.end_at')>$3";
constexpr std::string_view kOfHostEndingAfterPostgres =
    "SELECT id,body FROM items WHERE kind='meeting' AND tavro_member(body,'host_id')=$1 AND "
    "tavro_member(body,'status')=$2 AND tavro_number(body,'end_at')>$3";

}  // namespace

// Reuses the execution query, binding the word that word_text gives for MeetingExecution::live
// rather than a literal, and reads inside the caller's transaction.
Result<std::vector<ItemText>> list_live_meeting_texts(WriteTx& tx) {
  return item_texts_in_id_order(
      tx.run(for_engine(tx.engine(), kWithExecutionSqlite, kWithExecutionPostgres),
             {word_text(MeetingExecution::live)}));
}

// `execution` is bound as given. A word that no stored body carries yields an empty list, not an
// error.
Result<std::vector<ItemText>> list_meeting_texts_with_execution(Pool& pool,
                                                                std::string_view execution) {
  return item_texts_in_id_order(pool.run(
      for_engine(pool.engine(), kWithExecutionSqlite, kWithExecutionPostgres), {execution}));
}

Result<std::vector<ItemText>> list_meeting_texts_ended_since(Pool& pool, std::int64_t since) {
  return item_texts_in_id_order(
      pool.run(for_engine(pool.engine(), kEndedSinceSqlite, kEndedSincePostgres), {since}));
}

Result<std::vector<ItemText>> list_meeting_texts_starting_between(Pool& pool, std::int64_t after,
                                                                  std::int64_t until) {
  return item_texts_in_id_order(pool.run(
      for_engine(pool.engine(), kStartingBetweenSqlite, kStartingBetweenPostgres), {after, until}));
}

Result<std::vector<ItemText>> list_meeting_texts_replacing(WriteTx& tx,
                                                           std::string_view meeting_id) {
  return item_texts_in_id_order(
      tx.run(for_engine(tx.engine(), kReplacingSqlite, kReplacingPostgres), {meeting_id}));
}

Result<std::vector<ItemText>> list_meeting_texts_of_series(WriteTx& tx,
                                                           std::string_view series_id) {
  return item_texts_in_id_order(
      tx.run(for_engine(tx.engine(), kOfSeriesSqlite, kOfSeriesPostgres), {series_id}));
}

Result<std::vector<ItemText>> list_meeting_texts_by_zoom_id(WriteTx& tx, std::string_view zoom_id) {
  return item_texts_in_id_order(
      tx.run(for_engine(tx.engine(), kByZoomIdSqlite, kByZoomIdPostgres), {zoom_id}));
}

// When `after` is not below `before`, no value lies strictly between them and the list is empty;
// for example after 200 and before 200.
Result<std::vector<ItemText>> list_meeting_texts_ending_between(Pool& pool, std::int64_t after,
                                                                std::int64_t before) {
  return item_texts_in_id_order(pool.run(
      for_engine(pool.engine(), kEndingBetweenSqlite, kEndingBetweenPostgres), {after, before}));
}

Result<std::vector<ItemText>> list_meeting_texts_of_host(Pool& pool, std::string_view host_id,
                                                         std::string_view status) {
  return item_texts_in_id_order(
      pool.run(for_engine(pool.engine(), kOfHostSqlite, kOfHostPostgres), {host_id, status}));
}

// The values bind by position to $1, $2 and $3, in the order host, status, after, on both engines.
Result<std::vector<ItemText>> list_meeting_texts_of_host_ending_after(WriteTx& tx,
                                                                      std::string_view host_id,
                                                                      std::string_view status,
                                                                      std::int64_t after) {
  return item_texts_in_id_order(
      tx.run(for_engine(tx.engine(), kOfHostEndingAfterSqlite, kOfHostEndingAfterPostgres),
             {host_id, status, after}));
}

}  // namespace tavro
