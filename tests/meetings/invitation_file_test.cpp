#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/env.hpp"
#include "meetings/booking_fixture.hpp"
#include "meetings/meeting_routes.hpp"
#include "records/json.hpp"

namespace tavro::test {
namespace {

// Texts that the calendar format must escape, fold and carry through unchanged: separators,
// backslashes (one of them before an "n"), both line ends, and long UTF-8 text whose two-, three-
// and four-byte characters land on fold boundaries.
const std::string kTopic = "Rapat; anggaran, Q1 \\ tim \"inti\" \xE2\x80\x94 caf\xC3\xA9";
const std::string kPic = "Budi, S.Kom; Ketua";
const std::string kAgendaLines[] = {
    "Bahas C:\\new\\table; lalu, tutup", "Baris kedua\\", "",
    "Pembahasan rencana kerja \xE2\x80\x94 \xC3\xA9valuation caf\xC3\xA9 "
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x8E\x89 "
    "Pembahasan rencana kerja \xE2\x80\x94 \xC3\xA9valuation caf\xC3\xA9 "
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x8E\x89 "
    "\xF0\x9F\x8E\x89\xF0\x9F\x8E\x89\xF0\x9F\x8E\x89\xF0\x9F\x8E\x89\xF0\x9F\x8E\x89"
    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
    "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5 "
    "selesai."};
const std::string kJoinUrl = "https://zoom.example/j/81234567890?pwd=Ab,c;d";

// The confirmed meeting's invitation, downloaded through the real route. When TAVRO_ICAL_OUT
// names a folder (the CTest step before the ical.js check sets it), the file is left there with
// what it should say, for a parser that is not ours to read.
class InvitationFile : public BookingRouteFixture {
 protected:
  InvitationFile() {
    register_meeting_routes(router_, state_);
    router_.check_guards();
  }
};

std::string agenda_with(const std::string& line_end) {
  std::string out;
  for (const auto& line : kAgendaLines) {
    if (!out.empty()) out += line_end;
    out += line;
  }
  return out;
}

void write_atomically(const std::filesystem::path& path, const std::string& text) {
  const auto temp = path.string() + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << temp;
  }
  std::filesystem::rename(temp, path);
}

TEST_F(InvitationFile, DownloadedInvitationCarriesTheMeetingTexts) {
  auto in = input("h1", next_monday_nine(), 5400, kTopic);
  in.pic = kPic;
  // Windows line ends inside the agenda (the first two lines) and plain ones after.
  in.agenda = agenda_with("\n");
  in.agenda.replace(in.agenda.find('\n'), 1, "\r\n");
  ASSERT_LE(in.agenda.size(), 2000u);
  auto body = to_value(in);
  body["idempotency_key"] = "invitation-file-1";
  auto booked = call("POST", "/api/meetings", body.dump());
  ASSERT_EQ(booked.status, 200) << booked.body;
  const auto id = nlohmann::json::parse(booked.body)["meeting_id"].get<std::string>();
  {
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    auto m = get_meeting_tx(*tx, id);
    ASSERT_TRUE(m.has_value());
    m->status = MeetingStatus::confirmed;
    m->zoom_id = "81234567890";
    m->join_url = kJoinUrl;
    m->passcode = "x9Y";
    ASSERT_TRUE(put_meeting(*tx, *m).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }
  const Meeting stored = meeting(id);
  ASSERT_EQ(stored.input.topic, kTopic);
  ASSERT_EQ(stored.input.agenda, in.agenda);

  auto ics = call("GET", "/api/meetings/" + id + "/calendar");
  ASSERT_EQ(ics.status, 200) << ics.body;
  EXPECT_EQ(ics.headers.first("Content-Type"), "text/calendar; charset=utf-8");

  // What a calendar program must read back: carriage returns are not kept in text values.
  nlohmann::json event = {
      {"uid", id + "@tavro-meeting"},
      {"start", stored.input.start_at},
      {"end", stored.input.end_at},
      {"stamp", now()},
      {"sequence", stored.revision},
      {"summary", kTopic},
      {"description", agenda_with("\n") + "\nPIC: " + kPic + "\n\nGabung Zoom: " + kJoinUrl +
                          "\nMeeting ID: 812 3456 7890\nPasscode: x9Y"},
      {"location", kJoinUrl},
      {"status", nullptr}};
  const nlohmann::json expected = {{"method", "PUBLISH"},
                                   {"calendar_name", nullptr},
                                   {"events", nlohmann::json::array({event})}};

  // The folded agenda must really span several lines, some of them ending inside multi-byte
  // text, or the file would not test the folding.
  const auto description_at = ics.body.find("\r\nDESCRIPTION:");
  ASSERT_NE(description_at, std::string::npos);
  std::size_t continuation_lines = 0;
  for (auto p = ics.body.find("\r\n ", description_at);
       p != std::string::npos && p < ics.body.find("\r\nLOCATION:");
       p = ics.body.find("\r\n ", p + 1)) {
    ++continuation_lines;
  }
  EXPECT_GE(continuation_lines, 5u);

  if (auto dir = env_set("TAVRO_ICAL_OUT")) {
    std::filesystem::create_directories(*dir);
    write_atomically(std::filesystem::path(*dir) / "downloaded.ics", ics.body);
    write_atomically(std::filesystem::path(*dir) / "downloaded.expected.json",
                     expected.dump(2) + "\n");
  }
}

}  // namespace
}  // namespace tavro::test
