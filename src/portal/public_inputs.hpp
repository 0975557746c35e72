#pragma once

#include "records/meeting.hpp"

namespace tavro {

// The fields a public booking and a public request take alike from their bodies; the host is
// chosen later and the recording, muting and passcode are each caller's own.
template <class Body>
void copy_public_booking_fields(MeetingInput& in, const Body& body) {
  in.topic = body.topic;
  in.division = body.division;
  in.requester = body.requester;
  in.contact = body.contact;
  in.pic = body.pic;
  in.agenda = body.agenda;
  in.host_id.clear();
  in.start_at = body.start_at;
  in.end_at = body.end_at;
  in.participants = body.participants;
  in.start_method = body.start_method.value_or("it");
  in.waiting_room = body.waiting_room.value_or(true);
  in.alternative_host = body.alternative_host;
}

}  // namespace tavro
