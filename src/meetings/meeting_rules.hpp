#pragma once

#include <cstdint>
#include <string_view>

#include "core/api_error.hpp"
#include "platform/clock.hpp"
#include "records/meeting.hpp"

namespace tavro {

// The booking fields that the input rules read.
struct MeetingFields {
  std::string_view topic, division, requester, contact, pic, agenda;
  std::int64_t start_at = 0, end_at = 0, participants = 0;
  Word<StartMethod> start_method;
  bool waiting_room = false;
  std::string_view alternative_host, recording, custom_passcode;
};

// The values that in-memory booking records start from (not the JSON readers' defaults): empty
// texts, no times, 1 participant, started by IT, waiting room on, no recording, muted on entry.
MeetingInput default_meeting_input();
Meeting default_meeting();

// ASCII letters and digits and @ - _ * only.
bool is_passcode_char(char32_t c);

Result<void> validate_meeting_fields(const MeetingFields& input, std::int64_t before_minutes,
                                     std::int64_t horizon_days, const Clock& clock);

// The rules every set of booking fields passes before anything is stored; the first failing
// rule answers 400 with its message. Works on any record with the booking fields.
template <class MeetingInputT>
Result<void> validate_meeting_input(const MeetingInputT& input, std::int64_t before_minutes,
                                    std::int64_t horizon_days, const Clock& clock) {
  MeetingFields f;
  f.topic = input.topic;
  f.division = input.division;
  f.requester = input.requester;
  f.contact = input.contact;
  f.pic = input.pic;
  f.agenda = input.agenda;
  f.start_at = input.start_at;
  f.end_at = input.end_at;
  f.participants = input.participants;
  f.start_method = Word<StartMethod>(input.start_method);
  f.waiting_room = input.waiting_room;
  f.alternative_host = input.alternative_host;
  f.recording = input.recording;
  f.custom_passcode = input.custom_passcode;
  return validate_meeting_fields(f, before_minutes, horizon_days, clock);
}

}  // namespace tavro
