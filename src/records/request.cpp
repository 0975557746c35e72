/*
 * Binds RequestRecord to the generic record codec and offers its decode, value and JSON-answer
 * helpers built on it.
 */
#include "records/request.hpp"

#include "records/meeting_fields.hpp"

namespace tavro {

template <>
struct Record<RequestRecord> {
  using T = RequestRecord;
  static constexpr std::string_view name = "RequestRecord";
  // The first five fields are required, so a stored request without "note" fails with "missing
  // field `note`"; the last three may be absent or null.
  static constexpr auto fields = std::tuple{
      req("id", &T::id),
      req("data", &T::data),
      req("status", &T::status),
      req("note", &T::note),
      req("created_at", &T::created_at),
      opt("meeting_id", &T::meeting_id),
      opt("owner_id", &T::owner_id),
      opt("recurrence", &T::recurrence),
  };
};

// Only data is set; the other members keep their in-class or default initial values, created_at 0.
RequestRecord default_request_record(const MeetingInput& default_input) {
  RequestRecord r;
  r.data = default_input;
  return r;
}

JsonResult<RequestRecord> decode_request_record(std::string_view text) {
  return read_text<RequestRecord>(text);
}
nlohmann::json request_record_to_value(const RequestRecord& record) { return to_value(record); }
// The status is passed through unchanged; the body is the record written in field order.
JsonAnswer write_request_record_json(const RequestRecord& record, std::uint16_t status) {
  return JsonAnswer{status, write_text(record)};
}

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::RequestRecord)
