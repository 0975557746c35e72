/*
 * Tests the calendar writer and its helpers. It checks a whole two-event document byte for byte
 * against a stored file, then the empty calendar, a cancellation, line folding at 73 bytes, text
 * escaping, UTC stamps and the join-details description. Each test builds local Meeting values and
 * passes them to write_icalendar with one fixed clock, so the stamp written in each document is
 * the same on every run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "meetings/icalendar.hpp"

namespace tavro::test {
namespace {

// Test-local record handed to the writer. Its defaults put a semicolon, a comma, a backslash and a
// CRLF into the texts, so the default event always exercises escaping.
struct Meeting {
  std::string id = "5f0c1d2e-0000-4000-8000-000000000001";
  std::string topic = "Rapat; anggaran, Q1";
  std::string pic = "Budi";
  std::string agenda = "Bahas \\ anggaran\r\nlalu tutup";
  std::string status = "confirmed";
  std::int64_t start_at = 1767578400;
  std::int64_t end_at = 1767582000;
  std::int64_t revision = 2;
  std::optional<std::string> zoom_id = "81234567890";
  std::optional<std::string> join_url = "https://zoom.example/j/81234567890?pwd=abc";
  std::optional<std::string> passcode = "x9Y";
};

// The clock returns one constant instant, so the stamp field in the output cannot drift and the
// golden comparison stays exact.
const Clock kClock{[] { return std::int64_t{1767500000}; }};

// Opened in binary so the CRLF line ends of the golden file reach the comparison unchanged. If the
// file is missing the result is empty and the comparison fails.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ICalendar, DocumentMatchesGoldenFile) {
  Meeting practice;
  practice.id = "5f0c1d2e-0000-4000-8000-000000000002";
  // 8 bytes of "SUMMARY:" plus 90 gives 98, more than 73, so the second event's summary must fold
  // in the golden file.
  practice.topic = std::string(90, 'T');
  practice.agenda = "";
  practice.status = "cancelled";
  practice.zoom_id.reset();
  practice.join_url.reset();
  // With no join URL, no meeting ID and an empty passcode, this matches the bare meeting at the
  // end of the escaping test, whose description is only the practice-mode line.
  practice.passcode = "";
  const std::string doc = write_icalendar(std::vector<Meeting>{Meeting{}, practice}, "PUBLISH",
                                          std::optional<std::string_view>("Kalender, Tim"), kClock);
  const std::string golden = read_file(TAVRO_SOURCE_DIR "/tests/meetings/data/invitation.ics");
  EXPECT_EQ(doc, golden);
}

TEST(ICalendar, EmptyCalendarAndCancelMethod) {
  // An empty list still yields the full header and footer with no VEVENT, and with no calendar
  // name there is no X-WR-CALNAME line.
  EXPECT_EQ(write_icalendar(std::vector<Meeting>{}, "PUBLISH", std::nullopt, kClock),
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//PT Vendrixa//Tavro Meeting//ID\r\n"
            "CALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\nEND:VCALENDAR\r\n");
  const std::string doc =
      write_icalendar(std::vector<Meeting>{Meeting{}}, "CANCEL", std::nullopt, kClock);
  // Under CANCEL the sequence is one above the revision of 2, and the status is CANCELLED although
  // the record says confirmed.
  EXPECT_NE(doc.find("SEQUENCE:3\r\n"), std::string::npos);
  EXPECT_NE(doc.find("STATUS:CANCELLED\r\nEND:VEVENT\r\n"), std::string::npos);
}

TEST(ICalendar, FoldsAt73BytesWithoutSplittingCharacters) {
  Meeting m;
  m.topic = std::string(200 - 8, 'a');  // "SUMMARY:" + 192 = 200 bytes
  std::string doc = write_icalendar(std::vector<Meeting>{m}, "PUBLISH", std::nullopt, kClock);
  std::size_t pos = doc.find("SUMMARY:");
  std::vector<std::string> physical;
  // A physical line starting with a blank continues the one before, so the loop gathers the
  // SUMMARY line and its continuations and stops at the first line that does not start with a
  // blank.
  while (true) {
    auto end = doc.find("\r\n", pos);
    physical.push_back(doc.substr(pos, end - pos));
    pos = end + 2;
    if (doc[pos] != ' ') break;
  }
  ASSERT_EQ(physical.size(), 3u);
  EXPECT_EQ(physical[0].size(), 73u);
  EXPECT_EQ(physical[1].size(), 73u);  // the blank and 72 bytes
  // 200 bytes of content: the first line takes 73 and the second takes 72 after its blank, which
  // leaves 55 bytes plus the blank, or 56.
  EXPECT_EQ(physical[2].size(), 1u + 200 - 73 - 72);

  // Each é is two bytes. 8 + 63 + 2 = 73 fills the first line exactly, and a second é would reach
  // 75, so the fold falls after one é.
  m.topic = std::string(63, 'b') + "\u00e9\u00e9\u00e9";  // 8 + 63 + 6 bytes
  doc = write_icalendar(std::vector<Meeting>{m}, "PUBLISH", std::nullopt, kClock);
  EXPECT_NE(doc.find("SUMMARY:" + std::string(63, 'b') + "\u00e9\r\n \u00e9\u00e9\r\n"),
            std::string::npos);
  // Every physical line of the document, header lines included, must stay within 73 bytes.
  for (std::size_t start = 0; start < doc.size();) {
    auto end = doc.find("\r\n", start);
    EXPECT_LE(end - start, 73u);
    start = end + 2;
  }
}

TEST(ICalendar, EscapesStampsAndJoinDetails) {
  // Backslash, semicolon and comma are escaped, colon and double quote pass through, and both CRLF
  // and a lone LF become a literal \n.
  EXPECT_EQ(ics_escape_text("a\\b;c,d:e\"f\r\ng\nh"), "a\\\\b\\;c\\,d:e\"f\\ng\\nh");
  // No control character but the tab reaches the file.
  EXPECT_EQ(ics_escape_text(std::string("a\0b\x07"
                                        "c\td\x1b"
                                        "e\x7f"
                                        "f\x0b",
                                        12)),
            "abc\tdef");
  EXPECT_EQ(ics_utc_stamp(0), "19700101T000000Z");
  EXPECT_EQ(ics_utc_stamp(1767578400), "20260105T020000Z");
  // A time too large to convert comes out as the zero-time stamp, not as an error.
  EXPECT_EQ(ics_utc_stamp(std::numeric_limits<std::int64_t>::max()), "19700101T000000Z");
  struct Case {
    std::optional<std::string> zoom_id;
    const char* shown;
  };
  // Digit-only IDs are grouped 3-3-3 for nine digits, 3-3-4 for ten, 3-4-4 for eleven and 3-4-5
  // for twelve. Eight digits, non-digit text and the empty string stay as given.
  const Case cases[] = {{"123456789", "123 456 789"},
                        {"1234567890", "123 456 7890"},
                        {"12345678901", "123 4567 8901"},
                        {"123456789012", "123 4567 89012"},
                        {"12345678", "12345678"},
                        {"123-456-789", "123-456-789"},
                        {"", ""}};
  for (const auto& c : cases) {
    Meeting m;
    m.zoom_id = c.zoom_id;
    // With no passcode the description ends right after the meeting ID line.
    m.passcode.reset();
    EXPECT_EQ(ics_description(m),
              std::string("Gabung Zoom: ") + *m.join_url + "\nMeeting ID: " + c.shown);
  }
  Meeting bare;
  bare.zoom_id.reset();
  bare.join_url.reset();
  bare.passcode = "";
  EXPECT_EQ(ics_description(bare), "Gabung Zoom: Mode latihan \u2014 tidak ada link Zoom asli");
}

}  // namespace
}  // namespace tavro::test
