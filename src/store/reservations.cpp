#include "store/reservations.hpp"

#include <limits>
#include <variant>

#include "store/store_errors.hpp"

namespace tavro {

Result<void> insert_reservation(WriteTx& tx, std::string_view id, std::string_view meeting_id,
                                const ReservationInput& input) {
  std::int64_t before = 0;
  std::int64_t after = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  if (__builtin_mul_overflow(input.before_minutes, std::int64_t{60}, &before) ||
      __builtin_mul_overflow(input.after_minutes, std::int64_t{60}, &after) ||
      __builtin_sub_overflow(input.start_at, before, &start) ||
      __builtin_add_overflow(input.end_at, after, &end)) {
    return storage_error("reservation span outside the 64-bit range");
  }
  // Nothing is read back: on PostgreSQL it goes to the server with the next statement.
  auto r = tx.run_later(
      "INSERT INTO reservations(id,meeting_id,host_id,start_at,end_at) VALUES($1,$2,$3,$4,$5)",
      {id, meeting_id, input.host_id, start, end});
  if (!r) return storage_error(r.error());
  return ok();
}

Result<void> delete_meeting_reservations(WriteTx& tx, std::string_view meeting_id) {
  if (auto r = tx.run("DELETE FROM reservations WHERE meeting_id=$1", {meeting_id}); !r) {
    return storage_error(r.error());
  }
  return ok();
}

Result<void> delete_meeting_reservations_except(WriteTx& tx, std::string_view meeting_id,
                                                std::string_view keep_id) {
  if (auto r =
          tx.run("DELETE FROM reservations WHERE meeting_id=$1 AND id<>$2", {meeting_id, keep_id});
      !r) {
    return storage_error(r.error());
  }
  return ok();
}

Result<void> delete_reservation(WriteTx& tx, std::string_view id) {
  if (auto r = tx.run("DELETE FROM reservations WHERE id=$1", {id}); !r) {
    return storage_error(r.error());
  }
  return ok();
}

Result<void> delete_host_reservations(WriteTx& tx, std::string_view host_id) {
  if (auto r = tx.run("DELETE FROM reservations WHERE host_id=$1", {host_id}); !r) {
    return storage_error(r.error());
  }
  return ok();
}

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kDaySeconds = 86400;

// SQLite's planner would rather take the end-time index for the range on start_at, so the
// indexes are named (see the schema for both).
constexpr std::string_view kLongestHalfSqlite =
    "SELECT MAX(end_at/2-start_at/2) FROM reservations INDEXED BY reservations_host_length "
    "WHERE host_id=$1";
constexpr std::string_view kStartingBetweenSqlite =
    "SELECT meeting_id,start_at,end_at FROM reservations INDEXED BY reservations_host_time "
    "WHERE host_id=$1 AND start_at>=$2 AND start_at<$3 AND end_at>$4";
// PostgreSQL takes both steps in one statement, so an overlap search is one exchange with the
// server: the longest row is found first, once, and the bound is worked out in numeric, where it
// cannot overflow, then held to the smallest BIGINT. A host without rows gets a bound two
// seconds before the slot, which finds the none it has.
constexpr std::string_view kOverlappingPostgres =
    "SELECT meeting_id,start_at,end_at FROM reservations WHERE host_id=$1 AND start_at>=(SELECT "
    "GREATEST($2::BIGINT::NUMERIC-2*COALESCE(MAX(end_at/2-start_at/2),0)::NUMERIC-2,"
    "-9223372036854775808)::BIGINT FROM reservations WHERE host_id=$1) AND start_at<$3 AND "
    "end_at>$2";

// Booked minutes: the days after today from the day table, today's rows still ahead one by one.
constexpr std::string_view kMinutesAheadSqlite =
    "SELECT CAST(COALESCE((SELECT SUM(minutes) FROM reservation_days INDEXED BY "
    "reservation_days_host_day WHERE host_id=$1 AND day>$2),0)+COALESCE((SELECT "
    "SUM((end_at-start_at)/60) FROM reservations INDEXED BY reservations_host_end WHERE "
    "host_id=$1 AND end_at>$3 AND end_at<=$4),0) AS BIGINT)";
constexpr std::string_view kMinutesAheadPostgres =
    "SELECT CAST(COALESCE((SELECT SUM(minutes) FROM reservation_days WHERE host_id=$1 AND "
    "day>$2),0)+COALESCE((SELECT SUM((end_at-start_at)/60) FROM reservations WHERE host_id=$1 "
    "AND end_at>$3 AND end_at<=$4),0) AS BIGINT)";

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kMax : kMin;
  return out;
}

// The last end_at that falls on day `day` (end_at/86400, truncated toward zero: day 0 holds the
// second before and after the epoch alike).
std::int64_t last_second_of_day(std::int64_t day) {
  if (day < 0) return day * kDaySeconds;
  return saturating_add(day * kDaySeconds, kDaySeconds - 1);
}

// The host's rows that overlap [from, until): every row that starts before `until` and ends after
// `from`. No row is longer than the host's longest, so none starting earlier than that length
// before `from` can reach it.
DbResult<DbRows> rows_overlapping(WriteTx& tx, std::string_view host_id, std::int64_t from,
                                  std::int64_t until) {
  if (tx.engine() == Engine::postgres) {
    return tx.run(kOverlappingPostgres, {host_id, from, until});
  }
  auto longest = tx.run(kLongestHalfSqlite, {host_id});
  if (!longest) return longest.error();
  if (longest->rows.empty() ||
      std::holds_alternative<std::monostate>(longest->rows.front().values.at(0))) {
    return DbRows{};  // the host holds no row at all
  }
  auto half = longest->rows.front().int64(0);
  if (!half) return half.error();
  // Twice the half length and the two halves' remainders: never shorter than the row.
  const std::int64_t length = saturating_add(saturating_add(*half, *half), 2);
  const std::int64_t earliest = length == kMax ? kMin : saturating_add(from, -length);
  return tx.run(kStartingBetweenSqlite, {host_id, earliest, until, from});
}

}  // namespace

void read_overlaps_ahead(WriteTx& tx, std::string_view host_id, std::int64_t from,
                         std::int64_t until) {
  // SQLite has no exchange to save.
  if (tx.engine() == Engine::postgres) {
    tx.read_ahead(kOverlappingPostgres, {host_id, from, until});
  }
}

Result<std::vector<std::string>> overlapping_reservation_meetings(WriteTx& tx,
                                                                  std::string_view host_id,
                                                                  std::int64_t from,
                                                                  std::int64_t until) {
  auto rows = rows_overlapping(tx, host_id, from, until);
  if (!rows) return storage_error(rows.error());
  std::vector<std::string> out;
  out.reserve(rows->rows.size());
  for (const auto& row : rows->rows) {
    auto meeting_id = row.text(0);
    if (!meeting_id) return storage_error(meeting_id.error());
    out.push_back(std::move(*meeting_id));
  }
  return out;
}

Result<bool> host_reservation_overlaps(WriteTx& tx, std::string_view host_id, std::int64_t from,
                                       std::int64_t until) {
  auto rows = rows_overlapping(tx, host_id, from, until);
  if (!rows) return storage_error(rows.error());
  return !rows->rows.empty();
}

// Each row's minutes are truncated before they are added, as the rows would be one by one; the
// day table holds them so (see the schema).
Result<std::int64_t> booked_minutes_ahead(WriteTx& tx, std::string_view host_id, std::int64_t now) {
  const std::int64_t today = now / kDaySeconds;
  auto rows = tx.run(for_engine(tx.engine(), kMinutesAheadSqlite, kMinutesAheadPostgres),
                     {host_id, today, now, last_second_of_day(today)});
  if (!rows) return storage_error(rows.error());
  if (rows->rows.size() != 1) return storage_error(DbError{"no sum of booked minutes"});
  auto total = rows->rows.front().int64(0);
  if (!total) return storage_error(total.error());
  return *total;
}

Result<std::int64_t> count_reservations_ahead(WriteTx& tx, std::int64_t now) {
  auto rows = tx.run("SELECT COUNT(*) FROM reservations WHERE end_at>$1", {now});
  if (!rows) return storage_error(rows.error());
  auto count = rows->rows.at(0).int64(0);
  if (!count) return storage_error(count.error());
  return *count;
}

}  // namespace tavro
