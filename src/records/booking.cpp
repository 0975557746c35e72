/*
 * Gives the booking bodies their codecs. BookingAnswer is written and read by hand through
 * nlohmann's to_json and from_json. The request bodies and the availability query are Record
 * descriptions, read by read_body and read_query. apply_meeting_patch then merges a decoded
 * MeetingPatch onto a stored MeetingInput, one member at a time.
 */
#include "records/booking.hpp"

#include <nlohmann/json.hpp>

#include "records/json_members.hpp"
#include "records/meeting_fields.hpp"
#include "records/query_reader.hpp"

namespace tavro {

namespace {

// Turns an absent text into JSON null, so the member is still written rather than left out.
nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

void to_json(nlohmann::json& out, const BookingAnswer& answer) {
  // Assigning a fresh object drops whatever out held before. operation_id is always written as a
  // string; the other three members become null when absent.
  out = nlohmann::json::object();
  out["meeting_id"] = text_or_null(answer.meeting_id);
  out["meeting_ids"] = answer.meeting_ids ? nlohmann::json(*answer.meeting_ids) : nullptr;
  out["operation_id"] = answer.operation_id;
  out["series_id"] = text_or_null(answer.series_id);
}

void from_json(const nlohmann::json& value, BookingAnswer& answer) {
  // Reading is lenient: the answer is reset first, and a value that is not an object yields the
  // default answer rather than an error.
  answer = BookingAnswer{};
  if (!value.is_object()) return;
  answer.meeting_id = json_text(json_member(value, "meeting_id"));
  // meeting_ids is engaged only when the member is an array, and non-string elements are skipped.
  // So ["a", 5] reads as ["a"], and [] gives an engaged empty vector.
  if (auto ids = value.find("meeting_ids"); ids != value.end() && ids->is_array()) {
    answer.meeting_ids.emplace();
    for (const auto& id : *ids) {
      if (id.is_string()) answer.meeting_ids->push_back(id.get<std::string>());
    }
  }
  answer.operation_id = json_text_or_empty(value, "operation_id");
  answer.series_id = json_text(json_member(value, "series_id"));
}

template <>
struct Record<Booking> {
  using T = Booking;
  static constexpr std::string_view name = "Booking";
  // flat(&T::input) reads the MeetingInput members from the same object as idempotency_key, not
  // from a nested member.
  static constexpr auto fields = std::tuple{
      flat(&T::input),
      req("idempotency_key", &T::idempotency_key),
      opt("recurrence", &T::recurrence),
      opt("revision", &T::revision),
  };
};

template <>
struct Record<MeetingPatch> {
  using T = MeetingPatch;
  static constexpr std::string_view name = "MeetingPatch";
  // Every meeting member is an opt entry, so one left out keeps its stored value in
  // apply_meeting_patch. revision and idempotency_key are req entries.
  static constexpr auto fields = std::tuple{
      opt("topic", &T::topic),
      opt("division", &T::division),
      opt("requester", &T::requester),
      opt("contact", &T::contact),
      opt("pic", &T::pic),
      opt("agenda", &T::agenda),
      opt("start_at", &T::start_at),
      opt("end_at", &T::end_at),
      opt("participants", &T::participants),
      opt("start_method", &T::start_method),
      opt("waiting_room", &T::waiting_room),
      opt("alternative_host", &T::alternative_host),
      opt("recording", &T::recording),
      opt("mute_on_entry", &T::mute_on_entry),
      opt("custom_passcode", &T::custom_passcode),
      req("revision", &T::revision),
      req("idempotency_key", &T::idempotency_key),
  };
};

template <>
struct Record<NewMeeting> {
  using T = NewMeeting;
  static constexpr std::string_view name = "NewMeeting";
  // contact, agenda and alternative_host are dflt entries, matching their plain string members.
  // custom_passcode alone uses dflt_null. host_id, the settings and recurrence are opt entries
  // over std::optional members.
  static constexpr auto fields = std::tuple{
      req("topic", &T::topic),
      req("division", &T::division),
      req("requester", &T::requester),
      dflt("contact", &T::contact),
      req("pic", &T::pic),
      dflt("agenda", &T::agenda),
      opt("host_id", &T::host_id),
      req("start_at", &T::start_at),
      req("end_at", &T::end_at),
      req("participants", &T::participants),
      opt("start_method", &T::start_method),
      opt("waiting_room", &T::waiting_room),
      dflt("alternative_host", &T::alternative_host),
      opt("recording", &T::recording),
      opt("mute_on_entry", &T::mute_on_entry),
      dflt_null("custom_passcode", &T::custom_passcode),
      opt("recurrence", &T::recurrence),
      req("idempotency_key", &T::idempotency_key),
  };
};

template <>
struct Record<AvailabilityQuery> {
  using T = AvailabilityQuery;
  static constexpr std::string_view name = "AvailabilityQuery";
  // Read by read_query from the URL query text. The three numbers are req entries and exclude is
  // opt.
  static constexpr auto fields = std::tuple{
      req("start_at", &T::start_at),
      req("end_at", &T::end_at),
      req("participants", &T::participants),
      opt("exclude", &T::exclude),
  };
};

BodyResult<Booking> decode_booking(std::string_view content_type, std::string_view body,
                                   std::size_t limit) {
  return read_body<Booking>(content_type, body, limit);
}
BodyResult<MeetingPatch> decode_meeting_patch(std::string_view content_type, std::string_view body,
                                              std::size_t limit) {
  return read_body<MeetingPatch>(content_type, body, limit);
}
BodyResult<AvailabilityQuery> decode_availability_query(std::string_view query) {
  return read_query<AvailabilityQuery>(query);
}

MeetingInput apply_meeting_patch(const MeetingInput& stored, const MeetingPatch& patch) {
  // Works on a copy, so stored is never changed. lay assigns only engaged optionals, so a patch
  // setting just end_at changes end_at and keeps the other fourteen laid members. revision and
  // idempotency_key are never laid on.
  MeetingInput out = stored;
  auto lay = [](auto& field, const auto& value) {
    if (value) field = *value;
  };
  lay(out.topic, patch.topic);
  lay(out.division, patch.division);
  lay(out.requester, patch.requester);
  lay(out.contact, patch.contact);
  lay(out.pic, patch.pic);
  lay(out.agenda, patch.agenda);
  lay(out.start_at, patch.start_at);
  lay(out.end_at, patch.end_at);
  lay(out.participants, patch.participants);
  lay(out.start_method, patch.start_method);
  lay(out.waiting_room, patch.waiting_room);
  lay(out.alternative_host, patch.alternative_host);
  lay(out.recording, patch.recording);
  lay(out.mute_on_entry, patch.mute_on_entry);
  // An engaged empty string is laid like any other value and overwrites the stored passcode; only
  // a disengaged member keeps it.
  lay(out.custom_passcode, patch.custom_passcode);
  return out;
}

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::Booking)
TAVRO_RECORD_CODEC(tavro::MeetingPatch)
TAVRO_RECORD_CODEC(tavro::NewMeeting)
