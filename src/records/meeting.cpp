/*
 * Binds Meeting's field table to the generic record codec and wraps it in named entry points:
 * decoding stored text, building the value form, and building the public view. flat(&T::input)
 * places MeetingInput's members beside id instead of under a key of their own. The file ends by
 * applying TAVRO_RECORD_CODEC to Meeting, MeetingInput and Recurrence.
 */
#include "records/meeting.hpp"

#include "records/meeting_fields.hpp"

namespace tavro {

template <>
struct Record<Meeting> {
  using T = Meeting;
  static constexpr std::string_view name = "Meeting";
  // The entries follow the struct's member order; the MeetingInput keys come from its own table in
  // meeting_fields.hpp.
  static constexpr auto fields = std::tuple{
      req("id", &T::id),
      flat(&T::input),
      opt("zoom_id", &T::zoom_id),
      opt("join_url", &T::join_url),
      req("status", &T::status),
      req("execution", &T::execution),
      req("source", &T::source),
      req("created_at", &T::created_at),
      req("updated_at", &T::updated_at),
      req("revision", &T::revision),
      opt("actual_start", &T::actual_start),
      opt("actual_end", &T::actual_end),
      opt("session_uuid", &T::session_uuid),
      dflt("event_at", &T::event_at),
      dflt("needs_review", &T::needs_review),
      opt("passcode", &T::passcode),
      opt("series_id", &T::series_id),
      opt("occurrence_id", &T::occurrence_id),
      opt("replaces", &T::replaces),
      opt("moved_to", &T::moved_to),
  };
};

// Matches the "none" used for recording by MeetingInput's initializer and its field table.
std::string default_recording() { return "none"; }

JsonResult<Meeting> decode_meeting(std::string_view text) { return read_text<Meeting>(text); }
nlohmann::json meeting_to_value(const Meeting& meeting) { return to_value(meeting); }
nlohmann::json public_meeting_value(const Meeting& meeting,
                                    const std::optional<std::string>& host_name) {
  // Starts from the full value form; erasing a key that is absent from an nlohmann object changes
  // nothing.
  nlohmann::json v = to_value(meeting);
  v.erase("session_uuid");
  v.erase("event_at");
  // host_name is always present in the result, as a string or as null.
  v["host_name"] = host_name ? nlohmann::json(*host_name) : nlohmann::json(nullptr);
  return v;
}

JsonResult<MeetingInput> decode_meeting_input(const nlohmann::json& value) {
  return read_value<MeetingInput>(value);
}
JsonResult<MeetingInput> decode_stored_meeting_input(std::string_view text) {
  return read_text<MeetingInput>(text);
}
nlohmann::json meeting_input_to_value(const MeetingInput& input) { return to_value(input); }
int meeting_input_field_from_name(std::string_view key) {
  return detail::find_field<MeetingInput>(key);
}

JsonResult<Recurrence> decode_recurrence(const nlohmann::json& value) {
  return read_value<Recurrence>(value);
}
nlohmann::json recurrence_to_value(const std::optional<Recurrence>& rule) {
  return rule ? to_value(*rule) : nlohmann::json(nullptr);
}
void write_recurrence_field(std::string& out, const std::optional<Recurrence>& rule, bool first) {
  // The caller passes first when no member has been written yet, so no leading comma appears.
  if (!first) out += ',';
  out += "\"recurrence\":";
  Codec<std::optional<Recurrence>>::write(out, rule);
}

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::Meeting)
TAVRO_RECORD_CODEC(tavro::MeetingInput)
TAVRO_RECORD_CODEC(tavro::Recurrence)
