/*
 * Describes Participant and Attendance to the shared Record codec, and exposes a text decoder and
 * a JSON value encoder for attendance. Attendance lists participants as a vector of Participant,
 * so both types get a codec at the end.
 */
#include "records/attendance.hpp"

#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<Participant> {
  using T = Participant;
  static constexpr std::string_view name = "Participant";
  static constexpr auto fields = std::tuple{
      req("name", &T::name),   req("email", &T::email),     req("join", &T::join),
      req("leave", &T::leave), req("minutes", &T::minutes),
  };
};

template <>
struct Record<Attendance> {
  using T = Attendance;
  static constexpr std::string_view name = "Attendance";
  // actual_start and actual_end are the only opt entries, matching the two std::optional members.
  // Every other member is a req entry, the error text and the zero-valued counters included.
  static constexpr auto fields = std::tuple{
      req("meeting_id", &T::meeting_id),
      req("status", &T::status),
      req("attempts", &T::attempts),
      req("next_at", &T::next_at),
      req("uuid", &T::uuid),
      req("participants", &T::participants),
      req("unique", &T::unique),
      req("total_minutes", &T::total_minutes),
      opt("actual_start", &T::actual_start),
      opt("actual_end", &T::actual_end),
      req("error", &T::error),
      req("fetched_at", &T::fetched_at),
  };
};

JsonResult<Attendance> decode_attendance(std::string_view text) {
  return read_text<Attendance>(text);
}
nlohmann::json attendance_to_value(const Attendance& attendance) { return to_value(attendance); }

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::Participant)
TAVRO_RECORD_CODEC(tavro::Attendance)
