/*
 * Turns meetings into iCalendar text. Text values are escaped, times become UTC stamps and the
 * join details are composed. write_icalendar_events then builds the calendar as logical lines, and
 * append_folded emits each one as CRLF-ended physical lines without splitting a UTF-8 character.
 */
#include "meetings/icalendar.hpp"

#include <fmt/format.h>

#include "core/unicode.hpp"
#include "core/utc_time.hpp"

namespace tavro {

namespace {

constexpr std::string_view kPracticeJoin = "Mode latihan \u2014 tidak ada link Zoom asli";
// A fold happens when a line would reach 74 bytes, so no physical line carries more than 73 bytes
// before its CRLF.
constexpr std::size_t kFoldAt = 74;

// The byte count comes from the lead byte; continuation bytes and invalid leads count as one.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // a stray byte is carried on its own
}

void append_folded(std::string& out, std::string_view line) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    // min keeps a sequence cut off at the end of the line from reading past it.
    const std::size_t len =
        std::min(utf8_length(static_cast<unsigned char>(line[i])), line.size() - i);
    // The fold comes before a whole character, and the leading space of the continuation counts as
    // one byte. For example, at count 72 a 2-byte character gives 74, so it starts a new line at
    // count 3.
    if (count + len >= kFoldAt) {
      out += "\r\n ";
      count = 1;
    }
    out.append(line.substr(i, len));
    count += len;
    i += len;
  }
  out += "\r\n";
}

// Only ids made entirely of digits, at least nine of them, are grouped: three digits, then the
// remainder split in two. For example, 11 digits group as 3-4-4 and 10 as 3-3-4. Anything else is
// returned unchanged.
std::string grouped_zoom_id(std::string_view id) {
  std::string digits;
  for (char c : id) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  const std::size_t n = digits.size();
  if (n != id.size() || n < 9) return std::string(id);
  const std::size_t h = (n - 3) / 2;
  return fmt::format("{} {} {}", digits.substr(0, 3), digits.substr(3, h), digits.substr(3 + h));
}

}  // namespace

// Escapes backslash, newline, semicolon and comma as iCalendar text values need. A CR is dropped,
// so a CRLF becomes a single escaped newline.
std::string ics_escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        break;
      case '\n':
        out += "\\n";
        break;
      case ';':
        out += "\\;";
        break;
      case ',':
        out += "\\,";
        break;
      default:
        // A text value admits no control character but the tab: calendar programs refuse or
        // cut a file carrying NUL or BEL, so they are left out.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7f') break;
        out.push_back(c);
    }
  }
  return out;
}

// For example, 0 gives 19700101T000000Z.
std::string ics_utc_stamp(std::int64_t unix_seconds) {
  // A time without a date shows as the epoch.
  const LocalMoment m = utc_moment(unix_seconds).value_or(LocalMoment{});
  const std::int64_t second = m.second_of_day;
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", m.date.year, m.date.month, m.date.day,
                     second / 3600, (second % 3600) / 60, second % 60);
}

std::string ics_join_details(const IcsEvent& e) {
  std::string out = "Gabung Zoom: ";
  // Without a join link, the practice-mode text stands in its place.
  out += e.join_url ? *e.join_url : kPracticeJoin;
  if (e.zoom_id) {
    out += "\nMeeting ID: ";
    out += grouped_zoom_id(*e.zoom_id);
  }
  // An empty passcode is left out, just like a missing one.
  if (e.passcode && !e.passcode->empty()) {
    out += "\nPasscode: ";
    out += *e.passcode;
  }
  return out;
}

std::string write_icalendar_events(const std::vector<IcsEvent>& events, std::string_view method,
                                   std::optional<std::string_view> calendar_name,
                                   const Clock& clock) {
  std::vector<std::string> lines = {"BEGIN:VCALENDAR", "VERSION:2.0",
                                    "PRODID:-//PT Vendrixa//Tavro Meeting//ID",
                                    "CALSCALE:GREGORIAN", fmt::format("METHOD:{}", method)};
  if (calendar_name) lines.push_back("X-WR-CALNAME:" + ics_escape_text(*calendar_name));
  for (const auto& e : events) {
    // The CANCEL method marks every event cancelled. A cancelled event's sequence is one above its
    // revision, so a calendar sees it as newer than the last copy sent.
    const bool cancelled = method == "CANCEL" || e.status == MeetingStatus::cancelled;
    const std::string description_text =
        fmt::format("{}\nPIC: {}\n\n{}", e.agenda, e.pic, ics_join_details(e));
    // The trim keeps an empty agenda from starting the description with a blank line.
    const std::string_view description = trim_leading_white_space(description_text);
    lines.push_back("BEGIN:VEVENT");
    lines.push_back(fmt::format("UID:{}@tavro-meeting", e.id));
    lines.push_back("DTSTAMP:" + ics_utc_stamp(clock.now_unix()));
    lines.push_back("DTSTART:" + ics_utc_stamp(e.start_at));
    lines.push_back("DTEND:" + ics_utc_stamp(e.end_at));
    lines.push_back(fmt::format("SEQUENCE:{}", cancelled ? e.revision + 1 : e.revision));
    lines.push_back("SUMMARY:" + ics_escape_text(e.topic));
    lines.push_back("DESCRIPTION:" + ics_escape_text(description));
    lines.push_back("LOCATION:" +
                    (e.join_url ? ics_escape_text(*e.join_url) : std::string("Zoom")));
    if (cancelled) lines.push_back("STATUS:CANCELLED");
    lines.push_back("END:VEVENT");
  }
  lines.push_back("END:VCALENDAR");
  std::string out;
  // Folding applies to every line, the calendar's own BEGIN and END lines included.
  for (const auto& line : lines) append_folded(out, line);
  return out;
}

}  // namespace tavro
