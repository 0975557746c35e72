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

}  // namespace tavro
