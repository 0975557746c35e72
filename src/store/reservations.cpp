#include "store/reservations.hpp"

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
  auto r = tx.run(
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

Result<std::vector<std::string>> overlapping_reservation_meetings(WriteTx& tx,
                                                                  std::string_view host_id,
                                                                  std::int64_t from,
                                                                  std::int64_t until) {
  auto rows = tx.run(
      // "+start_at" keeps SQLite on the end-time index: reservations ending after the slot are
      // few, reservations starting before it are the host's whole history.
      "SELECT meeting_id,start_at,end_at FROM reservations WHERE host_id=$1 AND end_at>$3 AND "
      "+start_at<$2",
      {host_id, until, from});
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
  auto rows = tx.run("SELECT id FROM reservations WHERE host_id=$1 AND start_at<$2 AND end_at>$3",
                     {host_id, until, from});
  if (!rows) return storage_error(rows.error());
  return !rows->rows.empty();
}

// Summed by the database over the host's index: a host's reservations still ahead can run into
// the thousands, and fetching every row only to add them up made each answer cost more as the
// store grew. Each reservation's minutes are truncated before they are added, as the rows would
// be one by one.
Result<std::int64_t> booked_minutes_ahead(WriteTx& tx, std::string_view host_id, std::int64_t now) {
  auto rows = tx.run(
      "SELECT CAST(COALESCE(SUM((end_at-start_at)/60),0) AS BIGINT) FROM reservations "
      "WHERE host_id=$1 AND end_at>$2",
      {host_id, now});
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
