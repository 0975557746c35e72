#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "records/status_words.hpp"

namespace tavro {

// The fields of one meeting that a calendar event shows.
struct IcsEvent {
  std::string_view id;
  std::string_view topic;
  std::string_view pic;
  std::string_view agenda;
  Word<MeetingStatus> status;
  std::int64_t start_at = 0;
  std::int64_t end_at = 0;
  std::int64_t revision = 0;
  std::optional<std::string_view> zoom_id;
  std::optional<std::string_view> join_url;
  std::optional<std::string_view> passcode;
};

std::string ics_escape_text(std::string_view text);
std::string ics_utc_stamp(std::int64_t unix_seconds);
std::string ics_join_details(const IcsEvent& event);
std::string write_icalendar_events(const std::vector<IcsEvent>& events, std::string_view method,
                                   std::optional<std::string_view> calendar_name,
                                   const Clock& clock);

// Calendar views outside the store carry the status as plain text.
inline Word<MeetingStatus> ics_status_word(const Word<MeetingStatus>& status) { return status; }
inline Word<MeetingStatus> ics_status_word(std::string_view status) {
  return Word<MeetingStatus>(status);
}

template <class MeetingT>
IcsEvent ics_event_of(const MeetingT& m) {
  // Stored meetings keep their booking fields in a nested input record.
  const auto& in = [&]() -> const auto& {
    if constexpr (requires { m.input.topic; }) {
      return m.input;
    } else {
      return m;
    }
  }
  ();
  IcsEvent e;
  e.id = m.id;
  e.topic = in.topic;
  e.pic = in.pic;
  e.agenda = in.agenda;
  e.status = ics_status_word(m.status);
  e.start_at = in.start_at;
  e.end_at = in.end_at;
  e.revision = m.revision;
  if (m.zoom_id) e.zoom_id = std::string_view(*m.zoom_id);
  if (m.join_url) e.join_url = std::string_view(*m.join_url);
  if (m.passcode) e.passcode = std::string_view(*m.passcode);
  return e;
}

// The join details of one meeting (join link, grouped meeting id, passcode).
template <class MeetingT>
std::string ics_description(const MeetingT& meeting) {
  return ics_join_details(ics_event_of(meeting));
}

// The calendar document of the meetings, with CRLF line ends and lines folded at 73 bytes.
// DTSTAMP is the clock's time, read for each event.
template <class MeetingT>
std::string write_icalendar(const std::vector<MeetingT>& meetings, std::string_view method,
                            std::optional<std::string_view> calendar_name, const Clock& clock) {
  std::vector<IcsEvent> events;
  events.reserve(meetings.size());
  for (const auto& m : meetings) events.push_back(ics_event_of(m));
  return write_icalendar_events(events, method, calendar_name, clock);
}

}  // namespace tavro
