/*
 * Field tables for MeetingInput and Recurrence live in a header so that every record that nests or
 * flattens them uses the same keys and defaults.
 */
#pragma once

// Field tables of the records that other record families nest or flatten.

#include "records/meeting.hpp"
#include "records/record_codec.hpp"
#include "records/recurrence.hpp"

namespace tavro {

template <>
struct Record<MeetingInput> {
  using T = MeetingInput;
  static constexpr std::string_view name = "MeetingInput";
  static constexpr auto fields = std::tuple{
      req("topic", &T::topic),
      req("division", &T::division),
      req("requester", &T::requester),
      req("contact", &T::contact),
      req("pic", &T::pic),
      req("agenda", &T::agenda),
      req("host_id", &T::host_id),
      req("start_at", &T::start_at),
      req("end_at", &T::end_at),
      req("participants", &T::participants),
      req("start_method", &T::start_method),
      req("waiting_room", &T::waiting_room),
      dflt("alternative_host", &T::alternative_host),
      dflt("recording", &T::recording, [] { return std::string("none"); }),
      dflt("mute_on_entry", &T::mute_on_entry, [] { return true; }),
      dflt_null("custom_passcode", &T::custom_passcode),
  };
};

template <>
struct Record<Recurrence> {
  using T = Recurrence;
  static constexpr std::string_view name = "Recurrence";
  static constexpr auto fields = std::tuple{
      req("kind", &T::kind),
      dflt("interval", &T::interval, [] { return std::int64_t{1}; }),
      dflt("weekdays", &T::weekdays),
      opt("count", &T::count),
      opt("until", &T::until),
  };
};

}  // namespace tavro
